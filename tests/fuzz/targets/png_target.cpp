// Fuzz target: the PNG reader on any bytes. A mutated header or image data nearly always breaks
// its chunk's checksum, which the reader refuses before looking further: for inputs of even
// size every checksum is made right first, so that the mutations reach the header's checks and
// the decoding; odd sizes keep their checksums as they are, so that refusals are tried too.
#include <vector>
#include <zlib.h>

#include "image_checks.h"

namespace {

uint32_t BigEndian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

void FixChecksums(std::vector<uint8_t>* file) {
    size_t at = 8; // after the signature
    while (at + 12 <= file->size()) {
        uint32_t length = BigEndian(file->data() + at);
        if (length > file->size() - at - 12) {
            return;
        }
        uint32_t crc = static_cast<uint32_t>(crc32(0, file->data() + at + 4, length + 4));
        uint8_t* stored = file->data() + at + 8 + length;
        for (int i = 0; i < 4; i++) {
            stored[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (size % 2 == 0) {
        FixChecksums(&file);
    }
    std::string path = WriteFuzzFile("in.png", file.data(), file.size());
    Image image;
    std::string message;
    bool ok = ReadPng(path, &image, &message);
    CheckRead(ok, image, message, "x.png");
    return 0;
}
