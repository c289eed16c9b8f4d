// Fuzz target: the PGM/PPM reader on any bytes.
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteFuzzFile("in.pgm", data, size);
    Image image;
    std::string message;
    bool ok = ReadNetpbm(path, &image, &message);
    CheckRead(ok, image, message, image.channels == 3 ? "x.ppm" : "x.pgm");
    return 0;
}
