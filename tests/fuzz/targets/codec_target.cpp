// Fuzz target: the codec's file reader and decoder. The input is a whole file as decompresser
// reads it: the header is checked, then the stream, or as much of it as the file holds, is
// decoded into a picture. Headers announcing more than 2^14 pixels are left out, to keep each
// run short; the decoding of any size is the same code.
#include <cstdio>
#include <cstdlib>

#include "codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CodecHeader header;
    std::string message;
    if (!ReadHeader(data, static_cast<int64_t>(size), &header, &message)) {
        if (message.empty()) {
            abort(); // every refusal names what is wrong
        }
        return 0;
    }
    if (header.columns * header.lines > (1L << 14)) {
        return 0;
    }
    int64_t available = static_cast<int64_t>(size) - kHeaderSize;
    int64_t decoded = available < header.streamLength ? available : header.streamLength;
    Image picture;
    DecodeStream(header, data + kHeaderSize, decoded, &picture, nullptr);
    size_t expected = static_cast<size_t>(header.columns) * header.lines * header.components;
    if (picture.samples.size() != expected) {
        fprintf(stderr, "picture of %zu samples for %ld x %ld x %d\n", picture.samples.size(),
                header.columns, header.lines, header.components);
        abort();
    }
    return 0;
}
