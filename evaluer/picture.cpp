// The per-picture step: every method at every rate on one picture, its points written whole to
// the folder's points/ as soon as they are known.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "codec.h"
#include "evaluer.h"
#include "figures.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The last line a child printed, to tell why it failed.
std::string LastLine(const std::string& path) {
    std::ifstream file(path);
    std::string line, last;
    while (std::getline(file, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// Fills the point's quality figures: the result against the original, as qualite measures
// them (a grey result against a colour original on luma).
bool Measure(const Image& original, Image result, Point* point, std::string* message) {
    if (result.width != original.width || result.height != original.height) {
        *message = point->method + " a " + RateText(point->rate) +
                   " bpp : l'image decodee n'a pas la taille de l'original";
        return false;
    }
    Image reference = original;
    if (reference.channels != result.channels) {
        ConvertToGrey(&reference);
        ConvertToGrey(&result);
    }
    QualityFigures figures = MeasureQuality(reference, result);
    point->psnr = Psnr(figures.all.meanSquared);
    point->ssim = figures.ssim;
    return true;
}

// The codec: one coding at the highest rate, then every rate decoded from a prefix of it.
bool CodecPoints(const std::string& path, const Image& original, const Method& method, int levels,
                 const std::string& work, std::vector<Point>* points, std::string* message) {
    std::string folder = OwnFolder();
    std::string coder = folder + "/compresser", decoder = folder + "/decompresser";
    if (access(coder.c_str(), X_OK) != 0 || access(decoder.c_str(), X_OK) != 0) {
        *message = "compresser ou decompresser introuvable dans " + folder;
        return false;
    }
    double pixels = static_cast<double>(original.width) * static_cast<double>(original.height);
    long long budget = static_cast<long long>(std::floor(evaluation.rates.back() * pixels / 8));
    std::string coded = work + "/code.bin", said = work + "/messages.txt";
    std::vector<std::string> args = {coder,         "-t", std::to_string(budget), "-f",
                                     method.filter, "-n", std::to_string(levels)};
    if (method.binary) {
        args.push_back("-b");
    }
    args.push_back(path);
    args.push_back(coded);
    auto start = std::chrono::steady_clock::now();
    int status = RunChild(args, said);
    double codingSeconds = Seconds(start);
    struct stat info;
    if (status != 0 || stat(coded.c_str(), &info) != 0) {
        *message = method.name + std::string(" : compresser a echoue (statut ") +
                   std::to_string(status) + ") : " + LastLine(said);
        return false;
    }
    long long size = info.st_size;
    std::string decoded = work + (original.channels == 3 ? "/image.ppm" : "/image.pgm");
    for (size_t r = 0; r < evaluation.rates.size(); r++) {
        Point point;
        point.method = method.name;
        point.rate = evaluation.rates[r];
        long long bytes = static_cast<long long>(std::floor(point.rate * pixels / 8));
        point.bytes = bytes < size ? bytes : size;
        point.bpp = 8.0 * static_cast<double>(point.bytes) / pixels;
        point.codingSeconds = codingSeconds;
        point.made = r + 1 == evaluation.rates.size() ? "codage" : "prefixe";
        start = std::chrono::steady_clock::now();
        status = RunChild({decoder, "-t", std::to_string(point.bytes), coded, decoded}, said);
        point.decodingSeconds = Seconds(start);
        if (status != 0) {
            *message = method.name + std::string(" a ") + RateText(point.rate) +
                       " bpp : decompresser a echoue (statut " + std::to_string(status) +
                       ") : " + LastLine(said);
            return false;
        }
        ImageName name;
        Image result;
        if (!ParseImageName(decoded, &name, message) || !ReadImage(name, 0, 0, &result, message) ||
            !Measure(original, result, &point, message)) {
            return false;
        }
        points->push_back(point);
    }
    remove(coded.c_str());
    remove(decoded.c_str());
    remove(said.c_str());
    return true;
}

// JPEG 2000: one codestream a rate, coded and decoded in memory.
bool Jpeg2000Points(const Image& original, const Method& method, int levels,
                    std::vector<Point>* points, std::string* message) {
    double pixels = static_cast<double>(original.width) * static_cast<double>(original.height);
    for (double rate : evaluation.rates) {
        Point point;
        point.method = method.name;
        point.rate = rate;
        point.made = "codage";
        std::vector<unsigned char> stream;
        auto start = std::chrono::steady_clock::now();
        if (!CodeJpeg2000(original, levels, rate, &stream, message)) {
            return false;
        }
        point.codingSeconds = Seconds(start);
        point.bytes = static_cast<long long>(stream.size());
        point.bpp = 8.0 * static_cast<double>(point.bytes) / pixels;
        Image result;
        start = std::chrono::steady_clock::now();
        if (!DecodeJpeg2000(stream, &result, message)) {
            return false;
        }
        point.decodingSeconds = Seconds(start);
        if (!Measure(original, result, &point, message)) {
            return false;
        }
        points->push_back(point);
    }
    return true;
}

bool MakePoints(const std::string& path, const std::string& work, std::vector<Point>* points,
                std::string* reason) {
    ImageName name;
    Image original;
    if (!ParseImageName(path, &name, reason)) {
        return false;
    }
    if (name.kind == KindGris || name.kind == KindPlans || name.kind == KindIndex) {
        *reason = path + " : une image brute n'a pas de taille, convertissez-la d'abord";
        return false;
    }
    if (!ReadImage(name, 0, 0, &original, reason)) {
        return false;
    }
    // The codec's own rule: its default levels for the size, and no more levels than the
    // shorter side's log2 (which JPEG 2000 needs as well).
    int levels = evaluation.levels > 0 ? static_cast<int>(evaluation.levels)
                                       : DefaultLevels(original.width, original.height);
    int most = MaxLevels(original.width, original.height);
    if (levels > most) {
        *reason = path + " : image trop petite pour " + std::to_string(levels) + " niveaux (" +
                  std::to_string(original.width) + " x " + std::to_string(original.height) +
                  ", au plus " + std::to_string(most) + ")";
        return false;
    }
    for (int m : evaluation.methods) {
        const Method& method = kMethods[m];
        bool made = method.kind == MethodJpeg2000
                        ? Jpeg2000Points(original, method, levels, points, reason)
                        : CodecPoints(path, original, method, levels, work, points, reason);
        if (!made) {
            *reason = path + " : " + *reason;
            return false;
        }
    }
    return true;
}

} // namespace

bool EvaluatePicture(const std::string& path, std::string* reason) {
    std::string name = BaseName(path);
    if (PictureDone(name)) {
        remove(FailureFile(name).c_str());
        return true;
    }
    std::string work = evaluation.folder + "/travail/" + name;
    mkdir(work.c_str(), 0777);
    std::vector<Point> points;
    bool made = MakePoints(path, work, &points, reason);
    for (const char* left : {"/code.bin", "/image.ppm", "/image.pgm", "/messages.txt"}) {
        remove((work + left).c_str());
    }
    rmdir(work.c_str());
    if (made) {
        std::string text = SettingsLine() + "\n";
        for (Point& point : points) {
            point.image = name;
            text += PointLine(point) + "\n";
        }
        if (WriteWhole(PointsFile(name), text, reason)) {
            remove(FailureFile(name).c_str());
            return true;
        }
        return false;
    }
    std::string unused;
    remove(PointsFile(name).c_str());
    WriteWhole(FailureFile(name), SettingsLine() + "\n" + *reason + "\n", &unused);
    return false;
}
