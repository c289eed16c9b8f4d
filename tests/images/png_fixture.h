// Builds small PNG files byte by byte, so that the tests control every colour type, depth and
// chunk, and can damage a chunk while keeping its checksum right.
#pragma once

#include <string>
#include <zlib.h>

inline std::string BigEndian32(unsigned long value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) {
        bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    }
    return bytes;
}

// One chunk: length, type, data and the CRC of type and data.
inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian32(data.size()) + body + BigEndian32(crc);
}

inline std::string PngHeader(unsigned long width, unsigned long height, int depth, int colourType,
                             int interlace = 0) {
    std::string fields = {static_cast<char>(depth), static_cast<char>(colourType), 0, 0,
                          static_cast<char>(interlace)};
    return PngChunk("IHDR", BigEndian32(width) + BigEndian32(height) + fields);
}

// A whole file: `lines` are the filtered scanlines (each led by its filter byte), `extra` the
// chunks that go between the header and the image data (PLTE, tRNS, ...); `interlace` 1 says
// the lines are the reduced images of the seven interlace passes.
inline std::string MakePng(unsigned long width, unsigned long height, int depth, int colourType,
                           const std::string& lines, const std::string& extra = "",
                           int interlace = 0) {
    uLongf size = compressBound(static_cast<uLong>(lines.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&compressed[0]), &size,
             reinterpret_cast<const Bytef*>(lines.data()), static_cast<uLong>(lines.size()));
    compressed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           PngHeader(width, height, depth, colourType, interlace) + extra +
           PngChunk("IDAT", compressed) + PngChunk("IEND", "");
}
