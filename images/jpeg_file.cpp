// JPEG files through TurboJPEG: grey or colour files read as 8-bit grey or RGB; written at
// quality 90, colour without chroma subsampling.
#include <cstring>
#include <new>
#include <turbojpeg.h>
#include <vector>

#include "image_files.h"

namespace {

constexpr int kWriteQuality = 90;

// A file cut short either says so while the samples are decoded, or lacks the end marker
// that closes every whole file.
bool FailJpeg(std::string* message, const std::string& path, tjhandle handle,
              const std::vector<unsigned char>& data) {
    const char* text = tjGetErrorStr2(handle);
    size_t size = data.size();
    if (strstr(text, "Premature end") != nullptr || data[size - 2] != 0xff ||
        data[size - 1] != 0xd9) {
        return Fail(message, path, "fichier tronque");
    }
    return Fail(message, path, std::string("JPEG corrompu (") + text + ")");
}

} // namespace

bool ReadJpeg(const std::string& path, Image* image, std::string* message) {
    long long size;
    FILE* file = OpenMeasuredInput(path, &size, message);
    if (file == nullptr) {
        return false;
    }
    // The compressed data is read whole; it is never larger than the file.
    unsigned char start[2] = {0, 0};
    if (size < 2 || fread(start, 1, 2, file) != 2 || start[0] != 0xff || start[1] != 0xd8) {
        fclose(file);
        return Fail(message, path, "ce n'est pas une image JPEG");
    }
    std::vector<unsigned char> data;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        fclose(file);
        return Fail(message, path, "fichier trop grand pour la memoire");
    }
    data[0] = start[0];
    data[1] = start[1];
    bool read = ReadExactly(file, path, data.data() + 2, data.size() - 2, message);
    fclose(file);
    if (!read) {
        return false;
    }

    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) {
        return Fail(message, path, "decodeur JPEG indisponible");
    }
    // A stream of tables alone passes the header read without setting anything.
    int width = 0, height = 0, subsampling = -1, colourSpace = -1;
    if (tjDecompressHeader3(handle, data.data(), data.size(), &width, &height, &subsampling,
                            &colourSpace) != 0) {
        bool ok = FailJpeg(message, path, handle, data);
        tjDestroy(handle);
        return ok;
    }
    if (width <= 0 || height <= 0 || colourSpace < 0) {
        tjDestroy(handle);
        return Fail(message, path, "JPEG corrompu (aucune image dans le fichier)");
    }
    if (colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK) {
        tjDestroy(handle);
        return Fail(message, path, "format non pris en charge (JPEG en CMJN)");
    }
    bool grey = colourSpace == TJCS_GRAY;
    int channels = grey ? 1 : 3;
    if (!AllocateImage(path, width, height, channels, image, message)) {
        tjDestroy(handle);
        return false;
    }
    // A warning (data that ends early, a corrupt segment) ends the decoding: a half-grey
    // picture is not returned as if it were whole.
    if (tjDecompress2(handle, data.data(), data.size(), image->samples.data(), width, 0, height,
                      grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
        bool ok = FailJpeg(message, path, handle, data);
        tjDestroy(handle);
        return ok;
    }
    tjDestroy(handle);
    return true;
}

bool WriteJpeg(const std::string& path, const Image& image, std::string* message) {
    if (image.width > 65500 || image.height > 65500) {
        return Fail(message, path, "dimensions trop grandes pour JPEG (65500 au plus)");
    }
    tjhandle handle = tjInitCompress();
    if (handle == nullptr) {
        return Fail(message, path, "codeur JPEG indisponible");
    }
    unsigned char* data = nullptr;
    unsigned long size = 0;
    bool grey = image.channels == 1;
    if (tjCompress2(handle, image.samples.data(), static_cast<int>(image.width), 0,
                    static_cast<int>(image.height), grey ? TJPF_GRAY : TJPF_RGB, &data, &size,
                    grey ? TJSAMP_GRAY : TJSAMP_444, kWriteQuality, 0) != 0) {
        Fail(message, path, std::string("erreur de codage JPEG (") + tjGetErrorStr2(handle) + ")");
        tjFree(data);
        tjDestroy(handle);
        return false;
    }
    tjDestroy(handle);
    FILE* file = CreateOutput(path, "wb", message);
    if (file == nullptr) {
        tjFree(data);
        return false;
    }
    bool ok = fwrite(data, 1, size, file) == size;
    tjFree(data);
    if (!ok) {
        Fail(message, path, "erreur ecriture");
    }
    return CloseOutput(file, path, ok, message);
}
