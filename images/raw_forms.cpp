// The toolkit's raw forms: grey bytes, plane sets and index images with their palette file,
// all row after row with no header, their lines following from their size.
#include <cerrno>
#include <cstdlib>
#include <new>

#include "image_files.h"
#include "plane_set.h"

namespace {

// A palette file holds 768 numbers (256 reds, greens, blues) on about 3 kB; anything far
// longer is not one.
constexpr long long kMaxPaletteBytes = 1 << 16;

// Reads the whole file into a string, then takes 768 decimal numbers with strtol, which skips any
// white space before each one; the string's terminator stops strtol at the end of the text. On
// failure the palette is left partly filled.
bool ReadPalette(const std::string& path, unsigned char palette[256][3], std::string* message) {
    long long size;
    FILE* file = OpenMeasuredInput(path, &size, message);
    if (file == nullptr) {
        return false;
    }
    // Checked before the string is sized, so a large file given as a palette is refused without
    // being read.
    if (size > kMaxPaletteBytes) {
        fclose(file);
        return Fail(message, path, "ce n'est pas un fichier palette (trop long)");
    }
    std::string text(static_cast<size_t>(size), '\0');
    bool read = ReadExactly(file, path, text.data(), text.size(), message);
    fclose(file);
    if (!read) {
        return false;
    }
    const char* cursor = text.c_str();
    for (int entry = 0; entry < 768; entry++) {
        char* end;
        errno = 0;
        long value = strtol(cursor, &end, 10);
        // No number at the cursor, the end of the text included, means fewer than 768 values.
        if (end == cursor) {
            return Fail(message, path,
                        "palette incomplete ou illisible (" + std::to_string(entry) +
                            " valeurs lues sur 768)");
        }
        // errno catches a number too long for a long; a minus sign passes strtol and is refused
        // here.
        if (errno != 0 || value < 0 || value > 255) {
            return Fail(message, path,
                        "valeur de palette hors de 0 a 255 (ligne " + std::to_string(entry + 1) +
                            ")");
        }
        // Entries 0 to 255 are reds, 256 to 511 greens and 512 to 767 blues: entry 300 is the
        // green of colour 44, palette[44][1].
        palette[entry % 256][entry / 256] = static_cast<unsigned char>(value);
        cursor = end;
    }
    // Only white space may follow the 768th number; anything else left over means the file is no
    // palette.
    while (*cursor == ' ' || *cursor == '\n' || *cursor == '\r' || *cursor == '\t') {
        cursor++;
    }
    if (cursor != text.c_str() + text.size()) {
        return Fail(message, path, "ce n'est pas un fichier palette (plus de 768 valeurs)");
    }
    return true;
}

// Opens a raw file and measures its lines.
FILE* OpenRaw(const std::string& path, long columns, long lines, long* height,
              std::string* message) {
    // Returns either an open file with `height` set, or nullptr with the file closed and the
    // message set.
    long long size;
    FILE* file = OpenMeasuredInput(path, &size, message);
    if (file == nullptr) {
        return nullptr;
    }
    if (!RawLineCount(path, size, columns, lines, height, message)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

} // namespace

// Example: 1000 bytes with 100 columns give 10 lines. With `lines` 0 that count is taken, and with
// `lines` 12 it is refused; 1001 bytes are refused for the remainder. An empty file passes the
// remainder test (0 % columns is 0), so it is refused as an empty image.
bool RawLineCount(const std::string& path, long long size, long columns, long lines, long* height,
                  std::string* message) {
    if (columns <= 0) {
        return Fail(message, path, "fichier brut : le nombre de colonnes (-c) est necessaire");
    }
    if (size % columns != 0) {
        return Fail(message, path,
                    std::to_string(size) + " octets, pas un nombre entier de lignes de " +
                        std::to_string(columns) + " colonnes");
    }
    long long count = size / columns;
    if (count == 0) {
        return Fail(message, path, "image vide");
    }
    if (lines > 0 && count != lines) {
        return Fail(message, path,
                    std::to_string(count) + " lignes de " + std::to_string(columns) +
                        " colonnes, -l en demande " + std::to_string(lines));
    }
    *height = static_cast<long>(count);
    return true;
}

// The file holds exactly columns x height bytes, so ReadExactly fills the samples with nothing
// left over; AllocateImage applies the pixel limit before anything is read.
bool ReadGrey(const std::string& path, long columns, long lines, Image* image,
              std::string* message) {
    long height;
    FILE* file = OpenRaw(path, columns, lines, &height, message);
    if (file == nullptr) {
        return false;
    }
    bool ok = AllocateImage(path, columns, height, 1, image, message) &&
              ReadExactly(file, path, image->samples.data(), image->samples.size(), message);
    fclose(file);
    return ok;
}

// Each plane is measured on its own and must have the red plane's lines, so the first file that
// disagrees is named. The loop stops at the first failure, leaving later files unopened, and
// nothing is allocated until all three agree.
bool ReadPlanes(const std::string& base, long columns, long lines, Image* image,
                std::string* message) {
    PlaneSetNames names = BuildFileNames(base.c_str());
    const std::string* paths[3] = {&names.red, &names.green, &names.blue};
    FILE* planes[3] = {nullptr, nullptr, nullptr};
    long heights[3] = {0, 0, 0};
    bool ok = true;
    for (int c = 0; c < 3 && ok; c++) {
        planes[c] = OpenRaw(*paths[c], columns, lines, &heights[c], message);
        ok = planes[c] != nullptr;
        if (ok && heights[c] != heights[0]) {
            ok = Fail(message, *paths[c],
                      std::to_string(heights[c]) + " lignes, " + names.red + " en a " +
                          std::to_string(heights[0]));
        }
    }
    ok = ok && AllocateImage(base, columns, heights[0], 3, image, message);
    std::vector<unsigned char> row;
    if (ok) {
        try {
            row.resize(static_cast<size_t>(columns));
        } catch (const std::bad_alloc&) {
            ok = Fail(message, base, "dimensions trop grandes pour la memoire");
        }
    }
    for (int c = 0; c < 3 && ok; c++) {
        unsigned char* samples = image->samples.data() + c;
        for (long y = 0; y < image->height && ok; y++) {
            ok = ReadExactly(planes[c], *paths[c], row.data(), row.size(), message);
            for (long x = 0; x < columns && ok; x++) {
                samples[3 * (y * columns + x)] = row[x];
            }
        }
    }
    // Every plane that was opened is closed here, whatever step failed.
    for (FILE* plane : planes) {
        if (plane != nullptr) {
            fclose(plane);
        }
    }
    return ok;
}

// The palette is read first, then the index file as grey bytes, which gives the dimensions. Each
// index byte picks one of the palette's 256 colours, so every byte value has an entry.
bool ReadIndexImage(const std::string& base, long columns, long lines, Image* image,
                    std::string* message) {
    PlaneSetNames names = BuildFileNames(base.c_str());
    unsigned char palette[256][3];
    if (!ReadPalette(names.palette, palette, message)) {
        return false;
    }
    Image indices;
    if (!ReadGrey(names.index, columns, lines, &indices, message) ||
        !AllocateImage(base, indices.width, indices.height, 3, image, message)) {
        return false;
    }
    size_t pixels = indices.samples.size();
    for (size_t i = 0; i < pixels; i++) {
        const unsigned char* colour = palette[indices.samples[i]];
        image->samples[3 * i] = colour[0];
        image->samples[3 * i + 1] = colour[1];
        image->samples[3 * i + 2] = colour[2];
    }
    return true;
}

// No header is written: reading the file back needs its column count.
bool WriteGrey(const std::string& path, const Image& image, std::string* message) {
    FILE* file = CreateOutput(path, "wb", message);
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(image.samples.data(), 1, image.samples.size(), file) == image.samples.size();
    if (!ok) {
        Fail(message, path, "erreur ecriture");
    }
    return CloseOutput(file, path, ok, message);
}

// Each plane is gathered row by row from every third sample into `row`, then written. When plane c
// fails, CloseOutput removes plane c itself and the loop below removes the planes before it; a
// plane that could not be created leaves only the earlier ones to remove.
bool WritePlanes(const std::string& base, const Image& image, std::string* message) {
    PlaneSetNames names = BuildFileNames(base.c_str());
    const std::string* paths[3] = {&names.red, &names.green, &names.blue};
    std::vector<unsigned char> row(static_cast<size_t>(image.width));
    for (int c = 0; c < 3; c++) {
        FILE* file = CreateOutput(*paths[c], "wb", message);
        bool ok = file != nullptr;
        const unsigned char* samples = image.samples.data() + c;
        for (long y = 0; y < image.height && ok; y++) {
            for (long x = 0; x < image.width; x++) {
                row[x] = samples[3 * (y * image.width + x)];
            }
            ok = fwrite(row.data(), 1, row.size(), file) == row.size();
        }
        if (file != nullptr && !ok) {
            Fail(message, *paths[c], "erreur ecriture");
        }
        if (file == nullptr || !CloseOutput(file, *paths[c], ok, message)) {
            // The planes written before are no use without this one.
            for (int done = 0; done < c; done++) {
                RemoveOutput(*paths[done]);
            }
            return false;
        }
    }
    return true;
}
