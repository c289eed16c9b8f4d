// Binary netpbm files: P5 (grey) and P6 (colour) with a maximum value of 255.
#include <cctype>

#include "image_files.h"

namespace {

// Skips white space and comments, then reads a decimal header field; -1 when there is none or
// when it is beyond what any image could hold.
long ReadField(FILE* file) {
    int c = getc(file);
    while (c != EOF && (isspace(c) || c == '#')) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') {
                c = getc(file);
            }
        }
        c = getc(file);
    }
    if (c == EOF || !isdigit(c)) {
        return -1;
    }
    long value = 0;
    while (c != EOF && isdigit(c)) {
        if (value > 100000000L) {
            return -1;
        }
        value = value * 10 + (c - '0');
        c = getc(file);
    }
    // Exactly one white-space character ends the field; the last one opens the samples.
    if (c == EOF || !isspace(c)) {
        return -1;
    }
    return value;
}

} // namespace

bool ReadNetpbm(const std::string& path, Image* image, std::string* message) {
    long long size;
    FILE* file = OpenMeasuredInput(path, &size, message);
    if (file == nullptr) {
        return false;
    }
    int p = getc(file);
    int kind = getc(file);
    if (p != 'P' || (kind != '5' && kind != '6')) {
        fclose(file);
        if (p == 'P' && kind >= '1' && kind <= '7') {
            return Fail(message, path,
                        std::string("format non pris en charge (P") + static_cast<char>(kind) +
                            " ; seuls P5 et P6 binaires le sont)");
        }
        return Fail(message, path, "ce n'est pas une image PGM ou PPM");
    }
    long width = ReadField(file);
    long height = width < 0 ? -1 : ReadField(file);
    long maxval = height < 0 ? -1 : ReadField(file);
    if (maxval < 0) {
        fclose(file);
        return Fail(message, path, "en-tete PGM/PPM corrompu ou tronque");
    }
    if (maxval != 255) {
        fclose(file);
        return Fail(message, path,
                    "format non pris en charge (valeur maximale " + std::to_string(maxval) +
                        " ; seule 255 l'est)");
    }
    int channels = kind == '5' ? 1 : 3;
    // The samples the header promises must be in the file before anything is allocated.
    long long header = ftell(file);
    if (width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels / width &&
        size - header < static_cast<long long>(width) * height * channels) {
        fclose(file);
        return Fail(message, path, "fichier tronque");
    }
    if (!AllocateImage(path, width, height, channels, image, message)) {
        fclose(file);
        return false;
    }
    bool ok = ReadExactly(file, path, image->samples.data(), image->samples.size(), message);
    fclose(file);
    return ok;
}

bool WriteNetpbm(const std::string& path, const Image& image, std::string* message) {
    FILE* file = CreateOutput(path, "wb", message);
    if (file == nullptr) {
        return false;
    }
    bool ok = fprintf(file, "P%c\n%ld %ld\n255\n", image.channels == 1 ? '5' : '6', image.width,
                      image.height) > 0 &&
              fwrite(image.samples.data(), 1, image.samples.size(), file) == image.samples.size();
    if (!ok) {
        Fail(message, path, "erreur ecriture");
    }
    return CloseOutput(file, path, ok, message);
}
