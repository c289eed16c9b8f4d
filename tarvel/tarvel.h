// Settings, geometry, lists, bit writer state and steps of tarvel, the SPIHT coder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trees.h"

// Prints the message on standard error and ends the run with status -1.
[[noreturn]] void Fail(const char* message);

// List identifiers: the index of each list in `lists`, `listLengths` and `liveCounts`.
enum { LSP = 0, LIP = 1, LIS = 2 };

// The lists hold positions (PositionOf, trees.h), 4 bytes an entry. An entry leaves its list
// when the coding removes it (type 0): each pass closes up the entries it keeps, in their order,
// so that a list only holds its live entries between passes. What each type means:
// - LSP: type 2 for the points appended since the last refinement pass, 1 for the older ones
//   (firstNewPoint tells them apart); the value that a decoder rebuilds for entry i is
//   reconstruction[i].
// - LIP: type 2, every entry.
// - LIS: bit 31 of the entry says type B (4, or 5 while it waits for the next plane, which is the
//   case of the type-B entries appended during the pass under way); without it, type A (3).
//   Points with offspring stay below 2^31, so the bit is free.
const uint32_t typeB = 0x80000000u;
enum { typeA = 3, typeBWaiting = 5 };

// Command line: the bit budget (bit_writer.cpp); the shape of the decomposition is in trees.h.
extern int32_t longueur;

// Coefficient store and lists (store.cpp), all made by Init and kept to the end of the process.
extern float* coefficients;    // the input image, never changed (the input file's pages, mapped
                               // read only, when it is a file that holds it whole)
extern float* reconstruction;  // what a decoder rebuilds for each LSP entry, in the LSP's order
extern uint32_t* lists[3];     // LSP, LIP, LIS
extern int32_t listLengths[3]; // points appended to each list since the start
extern int32_t liveCounts[3];  // points of each list not removed (type not 0)
extern int32_t listEnds[3];    // entries stored in each array: the live ones between passes
extern int32_t firstNewPoint;  // LSP entries from here on are of type 2
extern int32_t ListCapacity;   // points each list may take: max(1000000, height * width)

// Set tests (set_tests.cpp). Every point with offspring has an entry, element
// col * halfHeight + row, that says in which bit planes its set of descendants is significant:
// the set is significant in plane n, 2^n being its largest magnitude or less, when the entry is
// at least the plane's level (PlaneLevel). Entries are MagnitudeCode of the largest magnitude.
extern uint8_t* descendantPlanes;
extern int32_t planeFloor; // the plane just below the lowest plane the entries can tell apart
extern float maxMagnitude; // largest magnitude of the image, left by InitialBitPlane

// The code of a magnitude for planeFloor: 0 for zero (or NaN, which never counts), otherwise its
// bit plane (floor of log2) less planeFloor, held within 1 to 255. The code is at least a plane's
// level exactly when the magnitude is at least the plane's threshold, for every plane from
// planeFloor + 2 to planeFloor + 255.
inline uint8_t MagnitudeCode(float magnitude) {
    uint32_t bits;
    __builtin_memcpy(&bits, &magnitude, sizeof bits);
    bits &= 0x7fffffffu;
    if (bits == 0 || bits > 0x7f800000u) {
        return 0;
    }
    int32_t plane = bits >= 0x00800000u ? static_cast<int32_t>(bits >> 23) - 127
                                        : -118 - __builtin_clz(bits); // -149 + (31 - clz)
    int32_t code = plane - planeFloor;
    return static_cast<uint8_t>(code < 1 ? 1 : (code > 255 ? 255 : code));
}

// Room for writing the reconstruction (strips.h): the ends of the strips, and one strip.
extern int32_t* stripMarks;
extern float* strip;

// Takes the image from standard input, makes the three empty lists, the table of descendant
// planes and the room for writing the reconstruction.
void Init();
// Gives the image back, mapped or read.
void ReleaseCoefficients();

// Appends a point to a list (for the LIS, with type 3, 4 or 5); a full list ends the run.
inline void AjouterPoint(int32_t list, uint32_t position, uint8_t type) {
    int32_t k = listLengths[list];
    if (k >= ListCapacity) {
        Fail("AjouterPoint : 1\n");
    }
    lists[list][listEnds[list]++] = list == LIS && type != typeA ? position | typeB : position;
    listLengths[list] = k + 1;
    liveCounts[list]++;
}

// Fills descendantPlanes, which Init has allocated, from the coefficients, for the given floor.
void BuildDescendantPlanes(int32_t floor);
// The level of plane n in the table: 0 below the smallest float, where every set is significant.
// Rebuilds the table for a lower floor when the plane lies below what it can tell apart.
int32_t PlaneLevel(int32_t n);
// The entry of D(point), the set of all descendants of a point with offspring.
inline uint8_t DescendantLevel(uint32_t position) {
    return descendantPlanes[static_cast<size_t>(ColOf(position)) * halfHeight + RowOf(position)];
}
// The entry of L(point), the descendants but the offspring, from the point's offspring.
uint8_t GrandchildrenLevel(const uint32_t* offspring);
// True when the largest magnitude among the grandchildren of the point and below reaches the
// plane whose level is given; a point without offspring ends the run.
bool SSetB(uint32_t position, int32_t level);

// Bit writer (bit_writer.cpp).
extern FILE* bitFile;       // "fbin.dat", opened at the first bit
extern uint8_t pendingByte; // the byte being filled, first bit in bit 0
extern int32_t pendingBits; // bits already in pendingByte, 0 to 7
extern int32_t bitCount;    // bits emitted since the start of the run

// Ends the run when "fbin.dat" is the file on standard input (through a link too): opening it
// for writing would empty the input before it is read.
void RefuseBitFileOnInput();
// Emits one bit (0, or 1 for any other value); at the budget, jumps to the budget stop.
// A file that cannot be created or written ends the run. Once the file is made, SIGINT,
// SIGTERM, SIGHUP and SIGQUIT, unless ignored, remove it before they end the run as they would
// have.
void WriteBit(uint8_t bit);
// Closes "fbin.dat" at the budget stop; a failed close ends the run.
void CloseBitFile();
// WriteBit for the passes: the bits that neither open the file, nor complete a byte, nor reach
// the budget are packed here without a call; WriteBit takes the others.
inline void EmitBit(bool bit) {
    if (pendingBits < 7 && static_cast<int64_t>(bitCount) + 1 < longueur && bitFile != nullptr) {
        bitCount++;
        pendingByte =
            static_cast<uint8_t>(pendingByte | (static_cast<unsigned>(bit) << pendingBits));
        pendingBits++;
        return;
    }
    WriteBit(bit);
}

// Coding passes.
int32_t InitialBitPlane();
[[noreturn]] void CodeSpiht();
// Refines every LSP entry before firstNewPoint, then makes the new ones old.
void RefinementPass(int32_t n);

// Writes the reconstruction to standard output, every point that is not in the LSP as 0, a strip
// of columns at a time; a failed write ends the run. The lists are left unusable.
void WriteReconstruction();
