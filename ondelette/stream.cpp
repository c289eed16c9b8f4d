// The coefficient stream: 32-bit little-endian IEEE 754 floats, column after column, no header.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ondelette.h"

namespace {

// Values converted a chunk at a time, so that the stream never needs a copy of the block.
const size_t chunkValues = 1 << 20;

} // namespace

bool WriteCoefficients(FILE* file, const float* block, size_t count) {
    std::vector<unsigned char> bytes(chunkValues * 4);
    for (size_t first = 0; first < count; first += chunkValues) {
        size_t n = count - first < chunkValues ? count - first : chunkValues;
        for (size_t k = 0; k < n; k++) {
            uint32_t bits;
            memcpy(&bits, &block[first + k], 4);
            bytes[4 * k] = bits & 0xff;
            bytes[4 * k + 1] = (bits >> 8) & 0xff;
            bytes[4 * k + 2] = (bits >> 16) & 0xff;
            bytes[4 * k + 3] = bits >> 24;
        }
        if (fwrite(bytes.data(), 4, n, file) != n) {
            return false;
        }
    }
    return fflush(file) == 0;
}

bool ReadCoefficients(FILE* file, float* block, size_t count, std::string* message) {
    std::vector<unsigned char> bytes(chunkValues * 4);
    for (size_t first = 0; first < count; first += chunkValues) {
        size_t n = count - first < chunkValues ? count - first : chunkValues;
        size_t got = fread(bytes.data(), 4, n, file);
        if (got != n) {
            if (ferror(file)) {
                *message = "erreur lecture";
            } else {
                *message = "flux de coefficients trop court : " + std::to_string(first + got) +
                           " valeurs pour " + std::to_string(count) + " attendues";
            }
            return false;
        }
        for (size_t k = 0; k < n; k++) {
            uint32_t bits = bytes[4 * k] | bytes[4 * k + 1] << 8 | bytes[4 * k + 2] << 16 |
                            static_cast<uint32_t>(bytes[4 * k + 3]) << 24;
            memcpy(&block[first + k], &bits, 4);
        }
    }
    // A longer stream was made for another size or level count.
    if (getc(file) != EOF) {
        *message =
            "flux de coefficients trop long : " + std::to_string(count) + " valeurs attendues";
        return false;
    }
    if (ferror(file)) {
        *message = "erreur lecture";
        return false;
    }
    return true;
}
