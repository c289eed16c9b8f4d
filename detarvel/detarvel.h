// Settings, lists, bit reader state and steps of detarvel, the decoder of tarvel's bit stream.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "trees.h"

// Prints the message on standard error and ends the run with status 1.
[[noreturn]] void Fail(const char* message);

// List identifiers: the index of each list in `lists`, `listLengths` and `liveCounts`.
enum { LSP = 0, LIP = 1, LIS = 2 };

// The lists as the coder keeps them: positions (PositionOf, trees.h), closed up by each pass so
// that only live entries stay between passes; the LSP entries appended since the last
// refinement pass, from firstNewPoint on, are the new ones (type 2); bit 31 of an LIS entry says
// type B (4, or 5 for those appended during the pass under way), its absence type A (3).
const uint32_t typeB = 0x80000000u;
enum { typeA = 3, typeBWaiting = 5 };

// Command line (main.cpp); the shape of the decomposition is in trees.h.
extern int32_t firstPlane; // the bit plane the stream starts with
extern int32_t bitLimit;   // bits to decode; INT32_MAX when the whole stream is asked for
extern bool bitLimitGiven; // false: decode every whole byte of the stream

// Lists and the values rebuilt for the LSP (store.cpp), made once by InitStore.
extern float* reconstruction;  // the value rebuilt for each LSP entry, in the LSP's order
extern uint32_t* lists[3];     // LSP, LIP, LIS
extern int32_t listLengths[3]; // points appended to each list since the start
extern int32_t liveCounts[3];  // points of each list not removed
extern int32_t listEnds[3];    // entries stored in each array: the live ones between passes
extern int32_t firstNewPoint;  // LSP entries from here on are new
extern int32_t listCapacity;   // points each list may take: height * width
const int32_t listSlack = 4;   // entries of room past listCapacity (store.cpp)

// Bit reader (bit_reader.cpp).
extern int32_t bitCount;  // bits read so far
extern jmp_buf streamEnd; // where the driver resumes once the last bit to decode is read

// Makes the three empty lists, the room for the LSP's values and for writing the reconstruction,
// for the geometry; a failed allocation ends the run.
void InitStore();
// Appends a point to a list (for the LIS, with type 3 or 5); a full list ends the run.
inline void AjouterPoint(int32_t list, uint32_t position, uint8_t type) {
    int32_t k = listLengths[list];
    if (k >= listCapacity) {
        Fail("AjouterPoint : 1\n");
    }
    lists[list][listEnds[list]++] = list == LIS && type != typeA ? position | typeB : position;
    listLengths[list] = k + 1;
    liveCounts[list]++;
}
// Writes the image that the LSP's values make, every other point 0, column after column to
// standard output, a strip of columns at a time; a failed write ends the run.
void WriteReconstruction();
// Frees what InitStore made and empties the lists; a process that decodes again (the fuzz
// target) calls it between.
void FreeStore();

// Refuses, before anything is decoded, a bit count that a stream read from a regular file
// cannot hold, or a whole stream longer than a bit count can say.
void CheckStreamSize();
// Forgets the bits read and buffered, for a process that decodes another stream.
void ResetBitReader();
// The stream's bytes as read, from bufferPosition on not taken yet, up to bufferFill.
const size_t streamBufferBytes = 1 << 16;
extern unsigned char streamBuffer[streamBufferBytes];
extern size_t bufferFill;
extern size_t bufferPosition;
// The bytes taken from the stream and not read whole yet, shifted past their read bits, first
// bit in bit 0, and how many of their bits are left.
extern uint64_t currentBits;
extern int32_t bitsLeft;
// Reads the next bit of the stream. After the last bit to decode it jumps to streamEnd without
// returning, so that nothing the bit decides is done, as in the coder.
int ReadBitAtEdge();
// True when the next `count` bits are taken already, with one more, and stop short of the limit:
// PeekBits and SkipBits may then read them as ReadBit would, one after the other, without a stop.
// Four more bytes are taken first once no more than 32 bits are left, where the buffer holds
// them, so that most steps find their bits at hand.
inline bool BitsAhead(int32_t count) {
    if (bitsLeft <= 32 && bufferFill - bufferPosition >= 4) {
        const unsigned char* next = streamBuffer + bufferPosition;
        uint64_t four = static_cast<uint64_t>(next[0]) | static_cast<uint64_t>(next[1]) << 8 |
                        static_cast<uint64_t>(next[2]) << 16 | static_cast<uint64_t>(next[3]) << 24;
        currentBits |= four << bitsLeft;
        bitsLeft += 32;
        bufferPosition += 4;
    }
    return bitsLeft > count && static_cast<int64_t>(bitCount) + count < bitLimit;
}
// The next bits, the first in bit 0.
inline uint32_t PeekBits() {
    return static_cast<uint32_t>(currentBits);
}
inline void SkipBits(int32_t count) {
    currentBits >>= count;
    bitsLeft -= count;
    bitCount += count;
}
// ReadBit for the passes: the bits that neither take new bytes, nor leave none taken, nor reach
// the limit are taken here without a call; ReadBitAtEdge takes the others.
inline int ReadBit() {
    if (bitsLeft > 1 && bitCount + 1 < bitLimit) {
        int bit = static_cast<int>(currentBits & 1);
        currentBits >>= 1;
        bitsLeft--;
        bitCount++;
        return bit;
    }
    return ReadBitAtEdge();
}

// Decodes plane after plane from firstPlane until the bits run out; never returns.
[[noreturn]] void DecodeSpiht();
