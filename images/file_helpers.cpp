// The file helpers every reader and writer of the image unit shares.
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "image_files.h"

// Always returns false, so a caller can fail and return in one statement.
bool Fail(std::string* message, const std::string& path, const std::string& text) {
    *message = path + " : " + text;
    return false;
}

bool AllocateImage(const std::string& path, long width, long height, int channels, Image* image,
                   std::string* message) {
    if (width <= 0 || height <= 0) {
        return Fail(message, path, "image vide");
    }
    // Comparing height with kMaxPixels / width checks that width * height stays within kMaxPixels
    // without multiplying, so the test itself cannot overflow. The channels do not enter this
    // bound.
    if (width > kMaxPixels || height > kMaxPixels / width) {
        return Fail(message, path,
                    "dimensions trop grandes pour la memoire (" + std::to_string(width) + " x " +
                        std::to_string(height) + ")");
    }
    // A request that passes the bound but still exceeds free memory is reported the same way.
    try {
        image->samples.assign(static_cast<size_t>(width) * height * channels, 0);
    } catch (const std::bad_alloc&) {
        return Fail(message, path,
                    "dimensions trop grandes pour la memoire (" + std::to_string(width) + " x " +
                        std::to_string(height) + ")");
    }
    // The dimensions are set only once the samples exist.
    image->width = width;
    image->height = height;
    image->channels = channels;
    return true;
}

FILE* OpenInput(const std::string& path, std::string* message) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        Fail(message, path,
             std::string("impossible d'ouvrir le fichier (") + strerror(errno) + ")");
        return nullptr;
    }
    struct stat status;
    // fopen can open a directory for reading, so fstat catches it here. If fstat itself fails, the
    // file is kept.
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(file);
        Fail(message, path, "c'est un repertoire, pas un fichier");
        return nullptr;
    }
    return file;
}

FILE* OpenMeasuredInput(const std::string& path, long long* size, std::string* message) {
    FILE* file = OpenInput(path, message);
    if (file == nullptr) {
        return nullptr;
    }
    struct stat status;
    // Only a regular file has a size to trust, so pipes and devices are refused.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        fclose(file);
        Fail(message, path, "taille du fichier illisible (ce n'est pas un fichier ordinaire)");
        return nullptr;
    }
    *size = static_cast<long long>(status.st_size);
    return file;
}

bool ReadExactly(FILE* file, const std::string& path, void* data, size_t size,
                 std::string* message) {
    if (fread(data, 1, size, file) == size) {
        return true;
    }
    // ferror tells a read error from a file that ended early.
    return Fail(message, path, ferror(file) ? "erreur lecture" : "fichier tronque");
}

// On any failure, including one the caller passes in ok, the output is removed. A message the
// caller has already set is kept.
bool CloseOutput(FILE* file, const std::string& path, bool ok, std::string* message) {
    // A full disk may only show at the flush or the close.
    bool flushed = fflush(file) == 0 && !ferror(file);
    bool closed = fclose(file) == 0;
    if (ok && (!flushed || !closed)) {
        ok = Fail(message, path, "erreur ecriture");
    }
    if (!ok) {
        RemoveOutput(path);
    }
    return ok;
}

void RemoveOutput(const std::string& path) {
    struct stat status;
    // lstat does not follow links, so only a regular file at this very path is unlinked.
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        unlink(path.c_str());
    }
}
