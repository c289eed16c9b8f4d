// Fuzz target: the PNG reader on any bytes.
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteFuzzFile("in.png", data, size);
    Image image;
    std::string message;
    bool ok = ReadPng(path, &image, &message);
    CheckRead(ok, image, message, "x.png");
    return 0;
}
