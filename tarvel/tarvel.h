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
// - LIP: type 2, every point. The LIP is stored by groups of siblings, which is how its points
//   come (the offspring of a set that are not significant, in their order) and how they stay:
//   each entry of lists[LIP] is the position of a group's first slot, offspring 0 of its parent
//   (a point of the lowest band has a group of its own, in slot 0), and slot k holds offspring k
//   (SlotPosition). Its four slots have four bytes of listLevels[LIP] from 4 times its index:
//   the point's code, or emptySlot for a slot whose point is not in the LIP. listEnds[LIP]
//   counts groups; listLengths and liveCounts count points, as for the other lists.
// - LIS: type A (3) or type B (4, or 5 while it waits for the next plane, which is the case of
//   the type-B entries appended during the pass under way). The LIS is stored by groups of
//   siblings too: the sets a significant set splits into are the four offspring of its point,
//   one group of type A; a type-A set that turns into type B joins the group of type B that its
//   sibling just before it opened in the same pass, or opens one at the end, in its own slot.
//   Each entry of lists[LIS] is the position of a group's first slot, as in the LIP (a point of
//   the lowest band has a group of its own, in slot 0), with bit 31 set for a group of type B:
//   points with offspring stay below 2^31, so the bit is free. Its four slots have four bytes of
//   listLevels[LIS] from 4 times its index: the set's level, or emptySlot for a slot whose set
//   is not in the LIS. listEnds[LIS] counts groups; listLengths and liveCounts count sets.
// Beside each LIP point and LIS set, in listLevels, the level from which it is significant,
// found in the tables when the entry is appended: a sorting pass then tests its entries in the
// order they are stored, one byte each, and reads the tables only for those it finds
// significant, once each. For a LIP point, its point code (sign bit included); for a type-A
// set, its entry of descendantPlanes; for a type-B one, the largest of its offspring's entries
// (0 without grandchildren). The entry is significant in the plane of level `level` when the
// byte, sign bit aside, is at least PointLevel(level) for a point, `level` for a set.
const uint32_t typeB = 0x80000000u;
enum { typeA = 3, typeBWaiting = 5 };
// The byte of an empty slot: a code no point has (the sign bit of a NaN, whose code is 0), above
// every level of a set, and which no plane but that of threshold 0 finds significant, its
// magnitude bits taken alone.
const uint8_t emptySlot = 0x80;

// Command line: the bit budget (bit_writer.cpp); the shape of the decomposition is in trees.h.
extern int32_t longueur;

// Coefficient store and lists (store.cpp), all made by Init and kept to the end of the process.
extern float* coefficients;    // the input image, never changed (the input file's pages, mapped
                               // read only, when it is a file that holds it whole)
extern float* reconstruction;  // what a decoder rebuilds for each LSP entry, in the LSP's order
extern uint32_t* lists[3];     // LSP, LIP, LIS
extern uint8_t* listLevels[3]; // beside the LIP and the LIS (none for the LSP)
extern int32_t listLengths[3]; // points appended to each list since the start
extern int32_t liveCounts[3];  // points of each list not removed (type not 0)
extern int32_t listEnds[3];    // entries (groups) stored in each array: the live ones between
                               // passes
extern int32_t firstNewPoint;  // LSP entries from here on are of type 2
extern int32_t ListCapacity;   // points each list may take: max(1000000, height * width)
const int32_t listSlack = 4;   // entries of room past ListCapacity (store.cpp)

// Significance tables (set_tests.cpp), made from the coefficients by BuildDescendantPlanes and
// kept to the end: the passes test points and sets on them, one byte each, rather than on the
// floats, so that far more of what they test stays in the caches.
// - pointCodes: one byte a coefficient, at CodeIndex: bit 7 set for a coefficient below 0, bits
//   0 to 6 the MagnitudeCode of its magnitude. A point is significant in plane n when its code
//   (bit 7 aside) is at least the plane's PointLevel.
// - descendantPlanes: for every point with offspring, at EntryIndex, the largest MagnitudeCode
//   among all its descendants. The set is significant in plane n when the entry is at least the
//   plane's level (PlaneLevel).
// - mantissas: for every coefficient, in the coefficients' order, bits 15 to 22 of the float,
//   the 8 highest of its fraction: with the plane of its code, its magnitude to 2^-8 of its
//   plane, all that the refinement of a point's first 8 planes below its own compares. They
//   take a quarter of the room of the floats, whose pages the run lets go once the tables are
//   made; the few points refined further down, most of them large, and so few and gathered in
//   the lowest bands, read their floats again.
extern uint8_t* pointCodes;
extern uint8_t* descendantPlanes;
extern uint8_t* mantissas;
extern int32_t planeFloor; // the plane the codes count from
extern float maxMagnitude; // largest magnitude of the image, left by InitialBitPlane
const uint8_t negativeCode = 0x80;
const uint8_t magnitudeBits = 0x7f;

// The code of a magnitude, given by its bits, for planeFloor: 0 for NaN, which is never
// significant; 1 for zero, significant only where the threshold is 0; otherwise its bit plane
// (floor of log2) less planeFloor, held within 2 to 127. Codes order as magnitudes do, so the
// largest code of a set is the code of its largest magnitude. Written without branches, so
// that the sweep over the image makes many at a time.
inline uint8_t MagnitudeCodeOfBits(uint32_t bits, int32_t floor) {
    bits &= 0x7fffffffu;
    // A subnormal's plane is -149 plus that of its bits taken as an integer, which converts
    // exactly to a float whose exponent gives it.
    float asFloat = static_cast<float>(static_cast<int32_t>(bits));
    uint32_t integerBits;
    __builtin_memcpy(&integerBits, &asFloat, sizeof integerBits);
    int32_t biasedPlane = bits >= 0x00800000u ? static_cast<int32_t>(bits >> 23)
                                              : static_cast<int32_t>(integerBits >> 23) - 149;
    int32_t code = biasedPlane - 127 - floor;
    code = code < 2 ? 2 : code;
    code = code > 127 ? 127 : code;
    code = bits == 0 ? 1 : code;
    code = bits > 0x7f800000u ? 0 : code;
    return static_cast<uint8_t>(code);
}
inline uint8_t MagnitudeCode(float magnitude) {
    uint32_t bits;
    __builtin_memcpy(&bits, &magnitude, sizeof bits);
    return MagnitudeCodeOfBits(bits, planeFloor);
}

// The byte of pointCodes for a coefficient, given by its bits, for the floor: bit 7 when it is
// below 0 (-0 codes with sign 1).
inline uint8_t PointCodeOfBits(uint32_t bits, int32_t floor) {
    uint32_t magnitude = bits & 0x7fffffffu;
    bool negative = (bits >> 31) != 0 && magnitude - 1u < 0x7f800000u;
    return static_cast<uint8_t>(MagnitudeCodeOfBits(bits, floor) | (negative ? negativeCode : 0));
}

// Both tables are laid out in tiles of 8 x 8 points, 64 bytes, a cache line: the four offspring
// of a point, and those of its three siblings, share one, and the passes, which follow the
// trees, read them together. The tiles run down a column of tiles, then the next column.
extern int32_t codeTilesDown;  // tiles down a column of pointCodes: height / 8 rounded up
extern int32_t entryTilesDown; // the same for descendantPlanes: halfHeight / 8 rounded up
inline size_t TiledIndex(int32_t row, int32_t col, int32_t tilesDown) {
    size_t tile = static_cast<size_t>(col >> 3) * static_cast<size_t>(tilesDown) +
                  static_cast<size_t>(row >> 3);
    return tile << 6 | static_cast<size_t>((col & 7) << 3 | (row & 7));
}
inline size_t CodeIndex(uint32_t position) {
    return TiledIndex(RowOf(position), ColOf(position), codeTilesDown);
}
inline size_t EntryIndex(uint32_t position) {
    return TiledIndex(RowOf(position), ColOf(position), entryTilesDown);
}

// Allocates both tables for the geometry (SetGeometry); a failed allocation ends the run.
void MakeTables();
// Gives both tables back.
void FreeTables();
// Room for writing the reconstruction (strips.h): the ends of the strips, and one strip, or
// nullptr where the strip is laid out in the room of `mantissas`, which holds it.
extern int32_t* stripMarks;
extern float* strip;

// Takes the image from standard input, makes the three empty lists, the table of descendant
// planes and the room for writing the reconstruction.
void Init();
// Gives the image back, mapped or read.
void ReleaseCoefficients();
// Lets the system take back the pages of a mapped input that hold the coefficients from `first`
// to `end` (pages they share with others included): they are read again from the file, should
// they be needed. An input that was read stays as it is.
void ReleaseInputPages(size_t first, size_t end);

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
// AjouterPoint for the LIP and the LIS: a point or set in a group of its own, in slot 0, with its
// code or level.
inline void AjouterPoint(int32_t list, uint32_t position, uint8_t type, uint8_t level) {
    AjouterPoint(list, position, type);
    uint8_t* slots = listLevels[list] + 4 * static_cast<size_t>(listEnds[list] - 1);
    slots[0] = level;
    slots[1] = slots[2] = slots[3] = emptySlot;
}
// The position of slot k of a LIP or LIS group whose first slot is at `first`: offspring k of their
// parent, as OffspringAt orders them.
inline uint32_t SlotPosition(uint32_t first, int32_t k) {
    return first + ((static_cast<uint32_t>(k) & 1) << rowShift) + (static_cast<uint32_t>(k) >> 1);
}
// Appends the four offspring of a point, the first at `first`, to the LIS as one group of type-A
// sets, with their levels.
inline void AppendOffspringSets(uint32_t first, const uint8_t* levels) {
    if (listLengths[LIS] > ListCapacity - 4) {
        Fail("AjouterPoint : 1\n");
    }
    size_t g = static_cast<size_t>(listEnds[LIS]++);
    lists[LIS][g] = first;
    __builtin_memcpy(listLevels[LIS] + 4 * g, levels, 4);
    listLengths[LIS] += 4;
    liveCounts[LIS] += 4;
}
// Appends the set in slot k of a group whose first slot is at `first` to the LIS as type B
// (waiting), with its level: into the group of type B that the last set of the list opened, when
// it has the same first slot and lies at or past `pass`, the first group appended in the pass
// under way, or a new one.
inline void AppendWaitingSet(uint32_t first, int32_t k, uint8_t level, int32_t pass) {
    if (listLengths[LIS] >= ListCapacity) {
        Fail("AjouterPoint : 1\n");
    }
    int32_t groups = listEnds[LIS];
    if (groups <= pass || lists[LIS][groups - 1] != (first | typeB)) {
        lists[LIS][groups] = first | typeB;
        __builtin_memset(listLevels[LIS] + 4 * static_cast<size_t>(groups), emptySlot, 4);
        listEnds[LIS] = ++groups;
    }
    listLevels[LIS][4 * static_cast<size_t>(groups - 1) + static_cast<size_t>(k)] = level;
    listLengths[LIS]++;
    liveCounts[LIS]++;
}
// Appends offspring k of a parent, whose offspring 0 is at `first`, to the LIP with its code:
// into the group the parent's earlier offspring opened, or a new one.
inline void AppendOffspringToLip(uint32_t first, int32_t k, uint8_t code) {
    int32_t groups = listEnds[LIP];
    if (groups == 0 || lists[LIP][groups - 1] != first) {
        AjouterPoint(LIP, first, 2, emptySlot);
    } else {
        if (listLengths[LIP] >= ListCapacity) {
            Fail("AjouterPoint : 1\n");
        }
        listLengths[LIP]++;
        liveCounts[LIP]++;
    }
    listLevels[LIP][4 * static_cast<size_t>(listEnds[LIP] - 1) + static_cast<size_t>(k)] = code;
}

// Fills pointCodes and descendantPlanes, which MakeTables has allocated, from the coefficients,
// for the given floor.
void BuildDescendantPlanes(int32_t floor);
// InitialBitPlane and BuildDescendantPlanes for the floor of the plane it gives, most often in
// one sweep over the coefficients rather than two: returns the first plane.
int32_t BuildFirstTables();
// The floor for the tables of a run whose first plane is n: every magnitude up to 2^(n + 2)
// is told apart from the others down to 2^(n - 121), more than 24 bits of precision below the
// largest; the run makes them again for lower planes only when some magnitude lies further down.
inline int32_t FirstPlaneFloor(int32_t n) {
    return n - 124;
}
// The level of plane n for the sets: 0 where the threshold is 0, since every set is significant
// there. Makes the tables again for another floor when the plane lies outside what they can tell
// apart.
int32_t PlaneLevel(int32_t n);
// The level of plane n for the points, from the plane's level: where the threshold is 0 every
// point but a NaN is significant.
inline int32_t PointLevel(int32_t level) {
    return level == 0 ? 1 : level;
}
// The entry of D(point), the set of all descendants of a point with offspring.
inline uint8_t DescendantLevel(uint32_t position) {
    return descendantPlanes[EntryIndex(position)];
}
// The entry of L(point), the descendants but the offspring, from the point's offspring. Their
// first row and column are even: the four entries share a tile, at 0, 1, 8 and 9 from the first.
inline uint8_t GrandchildrenLevel(const uint32_t* offspring) {
    const uint8_t* entries = descendantPlanes + EntryIndex(offspring[0]);
    uint8_t left = entries[0] > entries[1] ? entries[0] : entries[1];
    uint8_t right = entries[8] > entries[9] ? entries[8] : entries[9];
    return left > right ? left : right;
}
// The level of a type-B set from its point's offspring: that of its grandchildren and below, or
// 0 where there are none, an empty set that only the plane of threshold 0 finds significant.
inline uint8_t TypeBLevel(const uint32_t* offspring) {
    return HasGrandchildrenAt(offspring) ? GrandchildrenLevel(offspring) : 0;
}
// True when the largest magnitude among the grandchildren of the point and below reaches the
// plane whose level is given; a point without offspring ends the run.
bool SSetB(uint32_t position, int32_t level);
// Sets the level of every LIP point and LIS set again from the tables, after they were made again.
void RefreshListLevels();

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
// Ends the run after a failed write of "fbin.dat", removing it when it is a regular file.
[[noreturn]] void FailBitFileWrite();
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
// The first bit plane: that of the largest magnitude, NaNs aside, left in maxMagnitude; an
// infinity ends the run.
int32_t InitialBitPlane();
// The bits of the largest magnitude among `count` values, NaNs aside (0 when none counts).
int32_t LargestMagnitudeBits(const float* values, size_t count);
// InitialBitPlane for the magnitude whose bits are given.
int32_t PlaneOfLargest(int32_t largestBits);
[[noreturn]] void CodeSpiht();
// Refines every LSP entry before firstNewPoint, then makes the new ones old.
void RefinementPass(int32_t n);
// True when every point of the LSP was found in the plane of its magnitude (the first plane is
// not below the largest magnitude's): a point found in plane e lies in [2^e, 2^(e+1)), where its
// reconstruction stays, so that a normal reconstruction gives the magnitude's plane. Set by
// CodeSpiht; false, the refinement reads each point's code for its plane.
extern bool foundInOwnPlane;

// Writes the reconstruction to standard output, every point that is not in the LSP as 0, a strip
// of columns at a time; a failed write ends the run. The lists are left unusable.
void WriteReconstruction();
