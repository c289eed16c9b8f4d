// The folder of results and its per-picture files: the lines of points, whole-file writes.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "evaluer.h"

// Trailing slashes are stripped, but a lone "/" is kept. "a/b/" gives "b" and "pic.png" stays
// "pic.png", so the points file becomes pic.png.tsv.
std::string BaseName(const std::string& path) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Under the folder's points/ directory, which PrepareFolder creates.
std::string PointsFile(const std::string& name) {
    return evaluation.folder + "/points/" + name + ".tsv";
}

std::string FailureFile(const std::string& name) {
    return evaluation.folder + "/points/" + name + ".echec";
}

// Ten tab-separated fields, in the order ParsePointLine reads them. Infinite PSNR and NaN SSIM are
// spelled out as "inf" and "nan" so that they read back.
std::string PointLine(const Point& point) {
    char figures[256];
    char psnr[32];
    if (std::isinf(point.psnr)) {
        snprintf(psnr, sizeof psnr, "inf");
    } else {
        snprintf(psnr, sizeof psnr, "%.4f", point.psnr);
    }
    char ssim[32];
    if (std::isnan(point.ssim)) {
        snprintf(ssim, sizeof ssim, "nan");
    } else {
        snprintf(ssim, sizeof ssim, "%.6f", point.ssim);
    }
    snprintf(figures, sizeof figures, "%lld\t%.6f\t%s\t%s\t%.6f\t%.6f\t", point.bytes, point.bpp,
             psnr, ssim, point.codingSeconds, point.decodingSeconds);
    return point.image + "\t" + point.method + "\t" + RateText(point.rate) + "\t" + figures +
           point.made;
}

// A line must have exactly ten fields, and a line whose last field is empty counts only nine. The
// numbers are not checked for trailing text. Only a known method and a positive rate decide
// whether the line is accepted.
bool ParsePointLine(const std::string& line, Point* point) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) {
        fields.push_back(field);
    }
    if (fields.size() != 10) {
        return false;
    }
    char* end;
    point->image = fields[0];
    point->method = fields[1];
    point->rate = strtod(fields[2].c_str(), &end);
    point->bytes = strtoll(fields[3].c_str(), &end, 10);
    point->bpp = strtod(fields[4].c_str(), &end);
    point->psnr = fields[5] == "inf" ? INFINITY : strtod(fields[5].c_str(), &end);
    point->ssim = fields[6] == "nan" ? NAN : strtod(fields[6].c_str(), &end);
    point->codingSeconds = strtod(fields[7].c_str(), &end);
    point->decodingSeconds = strtod(fields[8].c_str(), &end);
    point->made = fields[9];
    return FindMethod(point->method) >= 0 && point->rate > 0;
}

// A missing or empty file gives false, so the picture is measured.
bool PictureDone(const std::string& name) {
    std::ifstream file(PointsFile(name));
    std::string first;
    return std::getline(file, first) && first == SettingsLine();
}

bool WriteWhole(const std::string& path, const std::string& text, std::string* message) {
    // The process id keeps temporary names apart when several processes write in the same folder.
    // Renaming within one directory replaces the target in a single step.
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        *message = "impossible de creer " + temporary + " : " + strerror(errno);
        return false;
    }
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // A full disk may only show at the flush or the close, so both results count.
    written = fflush(file) == 0 && written;
    written = fclose(file) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        *message = "erreur ecriture de " + path + " : " + strerror(errno);
        remove(temporary.c_str());
        return false;
    }
    return true;
}

namespace {

// An existing entry is accepted, but stat then refuses one that is not a directory. access
// requires write and search rights.
bool MakeFolder(const std::string& path, std::string* message) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *message = "impossible de creer le dossier " + path + " : " + strerror(errno);
        return false;
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *message = path + " n'est pas un dossier";
        return false;
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        *message = "impossible d'ecrire dans le dossier " + path + " : " + strerror(errno);
        return false;
    }
    return true;
}

} // namespace

// The parent is made before its subfolders. && stops at the first failure, leaving that failure's
// message.
bool PrepareFolder(std::string* message) {
    return MakeFolder(evaluation.folder, message) &&
           MakeFolder(evaluation.folder + "/points", message) &&
           MakeFolder(evaluation.folder + "/travail", message);
}
