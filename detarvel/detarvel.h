// Settings, lists, bit reader state and steps of detarvel, the decoder of tarvel's bit stream.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "trees.h"

// List identifiers: the index of each list in `lists` and `listLengths`.
enum { LSP = 0, LIP = 1, LIS = 2 };

// One entry of a list, with the types the coder gives: 0 removed; LSP 2 new, 1 refined; LIP 2;
// LIS 3 type A, 4 type B, 5 type B entered in the current pass.
#pragma pack(push, 1)
struct Point {
    int32_t row;
    int32_t col;
    uint8_t type;
};
#pragma pack(pop)

// Command line (main.cpp); the shape of the decomposition is in trees.h.
extern int32_t firstPlane; // the bit plane the stream starts with
extern int32_t bitLimit;   // bits to decode; INT32_MAX when the whole stream is asked for
extern bool bitLimitGiven; // false: decode every whole byte of the stream

// Reconstruction and lists (store.cpp), made once by InitStore.
extern float* reconstruction;
extern Point** lists;
extern int32_t* listLengths;

// Bit reader (bit_reader.cpp).
extern int32_t bitCount;  // bits read so far
extern jmp_buf streamEnd; // where the driver resumes once the last bit to decode is read

// Makes the zeroed reconstruction and the three empty lists for the geometry; a failed
// allocation ends the run.
void InitStore();
// Frees what InitStore made; a process that decodes again (the fuzz target) calls it between.
void FreeStore();
// Appends a point to a list; a full list ends the run.
void AjouterPoint(int32_t list, int32_t row, int32_t col, uint8_t type);

// Refuses, before anything is decoded, a bit count that a stream read from a regular file
// cannot hold, or a whole stream longer than a bit count can say.
void CheckStreamSize();
// Forgets the bits read and buffered, for a process that decodes another stream.
void ResetBitReader();
// Reads the next bit of the stream. After the last bit to decode it jumps to streamEnd without
// returning, so that nothing the bit decides is done, as in the coder.
int ReadBit();

// Decodes plane after plane from firstPlane until the bits run out; never returns.
[[noreturn]] void DecodeSpiht();

// Prints the message on standard error and ends the run with status 1.
[[noreturn]] void Fail(const char* message);
