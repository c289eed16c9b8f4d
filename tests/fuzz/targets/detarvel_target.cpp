// Fuzz target: detarvel's decoding. The first bytes give the geometry, the first plane and the
// bit count, within limits that keep one run short; the rest is the stream, read from standard
// input as the program reads it.
//   byte 0      LIG / 2 - 1 (low 3 bits: LIG from 2 to 16)
//   byte 1      COL / 2 - 1 (low 3 bits)
//   byte 2      EXPOS - 1 (low 2 bits: 1 to 4, so at most 256 x 256 coefficients)
//   bytes 3-4   first plane, from -149 to 127
//   byte 5      0: the whole stream; otherwise a bit count from bytes 6-7, at most the stream's
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "detarvel.h"
#include "fuzz_files.h"

// The settings the driver holds.
int32_t firstPlane;
int32_t bitLimit;
bool bitLimitGiven;

// The inputs above leave the decoder no reason to fail (no read error, room for every point, a
// count within the stream): any failure is a fault.
void Fail(const char* message) {
    fprintf(stderr, "decoder failed: %s", message);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    LIG = 2 * (1 + (data[0] & 7));
    COL = 2 * (1 + (data[1] & 7));
    EXPOS = 1 + (data[2] & 3);
    firstPlane = (data[3] | data[4] << 8) % 277 - 149;
    int64_t streamBits = 8 * static_cast<int64_t>(size - 8);
    bitLimitGiven = data[5] != 0;
    // A count beyond the stream is refused before decoding (an exit, which the fuzzer would
    // take for a fault): the command-line tests cover that refusal.
    bitLimit = bitLimitGiven ? static_cast<int32_t>((data[6] | data[7] << 8) % (streamBits + 1))
                             : INT32_MAX;
    if (GeometryProblem() != nullptr) {
        abort(); // the ranges above are all valid geometries
    }
    std::string path = WriteFuzzFile("fbin.dat", data + 8, size - 8);
    if (freopen(path.c_str(), "rb", stdin) == nullptr) {
        abort();
    }
    ResetBitReader();
    CheckStreamSize();
    InitStore();
    if (setjmp(streamEnd) == 0) {
        DecodeSpiht();
    }
    // Every bit asked for is decoded: the count given, or every whole byte of the stream.
    if (bitCount != (bitLimitGiven ? bitLimit : streamBits)) {
        fprintf(stderr, "decoded %d bits of a stream of %lld, limit %d\n", bitCount,
                static_cast<long long>(streamBits), bitLimit);
        abort();
    }
    FreeStore();
    return 0;
}
