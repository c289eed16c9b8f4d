// Fuzz target: the JPEG reader on any bytes (JPEG is lossy: no round trip is asked of it).
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteFuzzFile("in.jpg", data, size);
    Image image;
    std::string message;
    bool ok = ReadJpeg(path, &image, &message);
    CheckRead(ok, image, message, nullptr);
    return 0;
}
