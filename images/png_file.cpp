// PNG files through libpng: every colour type and depth read as 8-bit grey or colour with the
// alpha channel dropped; written as 8-bit grey or colour with no colour chunk.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>

#include "image_files.h"

namespace {

// libpng's messages for a read that ran out of data.
bool IsTruncation(const char* text) {
    return strstr(text, "Read Error") != nullptr ||
           strstr(text, "Not enough image data") != nullptr ||
           strstr(text, "end of file") != nullptr;
}

bool FailPng(std::string* message, const std::string& path, const png_image& png) {
    if (IsTruncation(png.message)) {
        return Fail(message, path, "fichier tronque");
    }
    return Fail(message, path, std::string("PNG corrompu (") + png.message + ")");
}

// Deflate packs at most 258 bytes into 2 bits, about 1032 to 1; the stored lines hold at least
// a bit a pixel and a filter byte a line. A file shorter than that data could pack into is cut
// short whatever it says: it is refused before the image it declares is allocated, so that a
// few forged bytes cannot make the reader take and clear a gigabyte. (An image beyond the
// pixel limit is left to AllocateImage, which names its dimensions.)
bool TooShortForItsSize(FILE* file, png_uint_32 width, png_uint_32 height) {
    struct stat status;
    if (width == 0 || height == 0 || width > kMaxPixels || height > kMaxPixels / width ||
        fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    double lineData = static_cast<double>(height) * (1.0 + std::ceil(width / 8.0));
    return static_cast<double>(status.st_size) * 1100.0 < lineData;
}

// A chunk whose declared length runs past the end of the file: libpng would take (and clear) a
// buffer of that length before finding the file short, so that a few forged bytes could make
// it take gigabytes. Walks the chunks' headers up to the image's end; leaves the file at its
// start. Only regular files are walked: the others cannot be measured.
bool ChunkPastTheEnd(FILE* file) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    long long size = status.st_size;
    long long at = 8; // after the signature
    bool past = false;
    while (at + 8 <= size) {
        unsigned char header[8];
        if (fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            fread(header, 1, sizeof header, file) != sizeof header) {
            break;
        }
        long long length = static_cast<long long>(header[0]) << 24 | header[1] << 16 |
                           header[2] << 8 | header[3];
        // Lengths beyond 2^31 - 1 are no PNG's: libpng refuses them before taking anything.
        if (length <= 0x7fffffffLL && at + 8 + length > size) {
            past = true;
            break;
        }
        if (memcmp(header + 4, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    rewind(file);
    return past;
}

// Written fast (no row filters, light compression) when the program asked for it.
bool fastPng = false;

// libpng's error handler: the message kept, then back to the setjmp of WritePngRows.
struct WriteState {
    char text[200] = "";
};

void ReportPngError(png_structp png, png_const_charp text) {
    WriteState* state = static_cast<WriteState*>(png_get_error_ptr(png));
    snprintf(state->text, sizeof state->text, "%s", text);
    png_longjmp(png, 1);
}

void ReportPngWarning(png_structp, png_const_charp) {}

// Kept apart from WritePng so that no object with a destructor lives in the frame that libpng
// jumps back into.
bool WritePngRows(png_structp png, png_infop info, FILE* file, const Image& image) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    if (fastPng) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
        png_set_compression_level(png, 3);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t rowBytes = static_cast<size_t>(image.width) * image.channels;
    const unsigned char* row = image.samples.data();
    for (long y = 0; y < image.height; y++, row += rowBytes) {
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

} // namespace

bool ReadPng(const std::string& path, Image* image, std::string* message) {
    FILE* file = OpenInput(path, message);
    if (file == nullptr) {
        return false;
    }
    unsigned char signature[8];
    size_t got = fread(signature, 1, sizeof signature, file);
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        bool readError = ferror(file) != 0;
        fclose(file);
        return Fail(message, path, readError ? "erreur lecture" : "ce n'est pas une image PNG");
    }
    rewind(file);
    if (ChunkPastTheEnd(file)) {
        fclose(file);
        return Fail(message, path, "fichier tronque");
    }

    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png, file)) {
        bool ok = FailPng(message, path, png);
        png_image_free(&png);
        fclose(file);
        return ok;
    }
    // A 16-bit file without gamma information holds sRGB values like an 8-bit one: reduce it
    // to 8 bits as it is stored, with no conversion from linear light. Reading the header
    // resets the flags, so this comes after it.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    int channels = colour ? 3 : 1;
    // The alpha channel is read, not composited, and then dropped, so that the colour samples
    // are the stored ones.
    png.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                        : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    int stored = channels + (alpha ? 1 : 0);
    if (TooShortForItsSize(file, png.width, png.height)) {
        png_image_free(&png);
        fclose(file);
        return Fail(message, path, "fichier tronque");
    }
    if (!AllocateImage(path, png.width, png.height, stored, image, message)) {
        png_image_free(&png);
        fclose(file);
        return false;
    }
    if (!png_image_finish_read(&png, nullptr, image->samples.data(), 0, nullptr)) {
        bool ok = FailPng(message, path, png);
        png_image_free(&png);
        fclose(file);
        return ok;
    }
    fclose(file);
    if (alpha) {
        size_t pixels = static_cast<size_t>(image->width) * image->height;
        unsigned char* samples = image->samples.data();
        for (size_t i = 0; i < pixels; i++) {
            for (int c = 0; c < channels; c++) {
                samples[i * channels + c] = samples[i * stored + c];
            }
        }
        image->samples.resize(pixels * channels);
        image->channels = channels;
    }
    return true;
}

void SetFastPng(bool fast) {
    fastPng = fast;
}

// Written through libpng's full interface, holding only the header, the image data and the end:
// the simplified interface adds an sRGB chunk that common readers misread (a grey picture
// comes out of OpenJPEG's reader far darker), while a file with no colour chunk means the
// plain 8-bit values that every reader takes as they are.
bool WritePng(const std::string& path, const Image& image, std::string* message) {
    if (image.width > 0x7fffffffL || image.height > 0x7fffffffL) {
        return Fail(message, path, "dimensions trop grandes pour PNG");
    }
    FILE* file = CreateOutput(path, "wb", message);
    if (file == nullptr) {
        return false;
    }
    WriteState state;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, ReportPngError, ReportPngWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    bool ok = info != nullptr && WritePngRows(png, info, file, image);
    if (!ok) {
        Fail(message, path,
             std::string("erreur ecriture (") +
                 (state.text[0] != '\0' ? state.text : "memoire insuffisante") + ")");
    }
    png_destroy_write_struct(png == nullptr ? nullptr : &png, info == nullptr ? nullptr : &info);
    return CloseOutput(file, path, ok, message);
}
