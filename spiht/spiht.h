// The codec's engine: the sorting and refinement passes of set partitioning in hierarchical
// trees over one or three components that share one embedded stream, written once for coding
// and decoding, and the records they work on.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "trees.h"

#include "range_coder.h"

enum StreamMode { ModeArithmetic = 0, ModeBinary = 1 };

// The planes end with the threshold 2^kLowestPlane: below it the error of a coefficient is far
// under half a grey level, and pictures are already rebuilt to within rounding.
constexpr int kLowestPlane = -3;
// First planes the file may announce: an 8-bit picture never comes near them.
constexpr int kHighestFirstPlane = 60;

// List entries hold a point as its position (PositionOf of trees.h, 4 bytes): the lists are
// the largest tables of the coder and the decoder. The LIP holds positions; the LIS holds
// positions of points with offspring, which stay below 2^31, with bit 31 set for a type-B set
// (the set of the grandchildren and below) and clear for a type-A set (all descendants).
constexpr uint32_t kTypeB = 0x80000000u;
// A significant point: its magnitude lies in [low, low + 2^(plane - refinements)). Packed: on
// x86 an unaligned field costs nothing.
#pragma pack(push, 1)
struct SignificantPoint {
    uint32_t position;
    float low;
    int8_t plane;            // the plane in which it was found significant
    uint8_t refinements : 7; // refinement bits taken since (at most 63: the planes run from
                             // kHighestFirstPlane down to kLowestPlane)
    uint8_t negative : 1;    // its sign, so that the picture is rebuilt from the LSP alone
};
#pragma pack(pop)

// Which points are significant, and which of those are negative, as the contexts read them: a
// bit a coefficient in each of two bitmaps, column after column, with a guard line above and
// below every column and a guard column on each side, all clear. The guards stand for the
// points beyond the borders, which are never significant, so that a point's 3 x 3
// neighbourhood reads as three 3-bit runs, one load each, with no test of the borders. Both
// bitmaps together take a little over a quarter of a byte a coefficient.
struct SignificanceMap {
    std::vector<uint64_t> significant;
    std::vector<uint64_t> negative;
    int64_t stride = 0; // bits of a column, guards included

    void Clear(int32_t lines, int32_t columns) {
        stride = static_cast<int64_t>(lines) + 2;
        // A word more than the bits need, so that the 8-byte read of a run never leaves them.
        size_t words = static_cast<size_t>((static_cast<int64_t>(columns) + 2) * stride / 64 + 2);
        significant.assign(words, 0);
        negative.assign(words, 0);
    }
    void Release() {
        significant = std::vector<uint64_t>();
        negative = std::vector<uint64_t>();
    }
    // A point's bit in the bitmaps.
    int64_t Index(int32_t row, int32_t col) const {
        return (static_cast<int64_t>(col) + 1) * stride + row + 1;
    }
    int Significant(int64_t index) const {
        return static_cast<int>(significant[index >> 6] >> (index & 63)) & 1;
    }
    void Mark(int64_t index, bool isNegative) {
        significant[index >> 6] |= uint64_t{1} << (index & 63);
        if (isNegative) {
            negative[index >> 6] |= uint64_t{1} << (index & 63);
        }
    }
    // The 3 x 3 neighbourhood of a point in one of the bitmaps: bits 0 to 2 the column on its
    // left (from above to below), 3 to 5 its own (the point itself is bit 4), 6 to 8 the one on
    // its right.
    unsigned Neighbourhood(const std::vector<uint64_t>& bits, int64_t index) const {
        return Run(bits, index - stride) | Run(bits, index) << 3 | Run(bits, index + stride) << 6;
    }

    // The sign bits that count among a point's neighbourhood `significant`: those of its four
    // nearest points that are significant. The columns of the sign bitmap that hold none are not
    // read: a point found significant often has none around it, and its sign costs no load.
    unsigned NearestSigns(int64_t index, unsigned significant) const {
        unsigned signs = 0;
        if ((significant & 0x28) != 0) {
            signs |= Run(negative, index) << 3;
        }
        if ((significant & 0x82) != 0) {
            signs |= Run(negative, index - stride) | Run(negative, index + stride) << 6;
        }
        return signs;
    }

    // The bits of four points of a column, from the one above `index` down: bit 0 the one above.
    unsigned RunOfFour(const std::vector<uint64_t>& bits, int64_t index) const {
        return Bits(bits, index - 1, 15);
    }

    // How many of the four points of the 2 x 2 square whose top left is at `index` are set.
    int CountSquare(const std::vector<uint64_t>& bits, int64_t index) const {
        static constexpr int8_t kCounts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
        return kCounts[Bits(bits, index, 3) | Bits(bits, index + stride, 3) << 2];
    }

  private:
    // The bits of `mask`'s width from `first` on, bit 0 the one at `first`.
    static unsigned Bits(const std::vector<uint64_t>& bits, int64_t first, unsigned mask) {
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                      "bit k of a word is in byte k / 8");
        uint64_t word;
        __builtin_memcpy(&word, reinterpret_cast<const unsigned char*>(bits.data()) + (first >> 3),
                         sizeof word);
        return static_cast<unsigned>(word >> (first & 7)) & mask;
    }
    // The bits of the points above, at and below `index` in its column: bit 0 the one above.
    static unsigned Run(const std::vector<uint64_t>& bits, int64_t index) {
        return Bits(bits, index - 1, 7);
    }
};

// The contexts of each component class (luma, chroma): see contexts.h for their layout.
constexpr int kContextCount = 3283;

struct Component {
    std::vector<float> coefficients; // coder: the weighted pyramid; empty in the decoder
    // Coder: the bit plane of the largest magnitude below each parent (-128 for none): a set
    // is significant at plane n when its plane is n or more.
    std::vector<int8_t> descendantPlanes;
    SignificanceMap flags;
    // The lowest band's values as the decoder holds them (0 while insignificant), element
    // col * LIG + row: its refinements are guessed from its neighbours (version 2).
    std::vector<float> lowestBand;
    std::vector<uint32_t> LIP;
    std::vector<uint32_t> LIS;
    std::vector<SignificantPoint> LSP;
    double squaredError = 0; // coder: the weighted squared error of what the decoder holds
    int modelSet = 0;        // 0 luma or grey, 1 chroma
};

// A change of the decoder's LSP and the bytes of stream that decode it: the search of a
// quality moves the LSPs of one decoding to those of any prefix near it by undoing or redoing
// the changes between the two, instead of decoding each prefix again.
enum LspChangeKind : uint8_t { ChangeAppended, ChangeRefinedWith0, ChangeRefinedWith1 };
struct LspChange {
    uint32_t bytes; // the shortest prefix that decodes the change (streams stay below 4 GiB)
    uint32_t index; // refined: the point's place in its component's LSP
    uint8_t component;
    LspChangeKind kind;
    int8_t plane;   // refined: the plane of the refinement
    float lowBefore; // refined: the low end of the point's interval before it
};


// What the coder noted at the end of each plane, for its printout.
struct PlaneEnd {
    int plane;
    int64_t bytes;       // bytes that decode the stream up to there
    double squaredError; // weighted squared error, all components
};

// One run of the passes, coding or decoding.
struct Engine {
    int components = 1;
    StreamMode mode = ModeArithmetic;
    int firstPlane = 0;
    // The file format's version, which says how the contexts are chosen and how the models
    // start (contexts.h).
    int version = 2;
    Component component[3];
    BitModel models[2][kContextCount];
    std::vector<int8_t> rowLevel; // 0 lowest band, 1 coarsest detail level ... EXPOS finest
    std::vector<int8_t> columnLevel;
    long originLines = 0; // the picture's size within the block
    long originColumns = 0;
    std::vector<PlaneEnd> planeEnds; // coder only
    // Coder only: the same after each pass of each plane, and every quarter per cent of stream
    // or so inside the passes.
    std::vector<PlaneEnd> passEnds;
    int64_t nextProgressNote = 0;
    double errorGoal = -1; // coder: >= 0, stop after the first plane whose error is within it
    jmp_buf stop;          // where the channel jumps at the budget
    FILE* progress = nullptr; // coder: a terminal, told of each plane as it ends
    // Decoder: when set, the changes of the LSPs that more than changesAfter bytes decode (the
    // channel must be one that notes them).
    std::vector<LspChange>* changes = nullptr;
    int64_t changesAfter = 0;
};

// layout.cpp. Sets the tree geometry (LIG, COL, EXPOS of trees.h) and the engine's level
// tables for a block of `lines` x `columns` coefficients and `levels` levels; empties the lists
// and the models and makes the flags.
void PrepareEngine(Engine* engine, long lines, long columns, int levels, int components,
                   StreamMode mode, int version);

// initial_models.cpp: the models a version-2 engine starts from, for each component class.
extern const BitModel kInitialModels[2][kContextCount];
// The lists as the passes start: every lowest-band point in the LIP, every one with offspring
// in the LIS as a type-A set.
void StartLists(Engine* engine);
// The plane the coder starts with: that of the largest magnitude, 0 for an all-zero pyramid.
int FirstPlane(const Engine& engine);
// The bit plane of a magnitude: floor(log2), -128 for 0 and numbers below 2^-126.
inline int8_t PlaneOf(float magnitude) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof magnitude, "32-bit floats");
    __builtin_memcpy(&bits, &magnitude, sizeof bits);
    int exponent = static_cast<int>((bits >> 23) & 0xFF);
    if (exponent == 0) {
        return -128;
    }
    return static_cast<int8_t>(exponent > 254 ? 127 : exponent - 127);
}
// Fills each component's table of descendant planes from its coefficients (coder only).
void BuildDescendantMaxima(Engine* engine);

// 2^exponent, for the exponents of the planes (far inside a double's range), without a call.
inline double PowerOfTwo(int exponent) {
    uint64_t bits = static_cast<uint64_t>(exponent + 1023) << 52;
    double value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

// A point refined by the bit of plane n: its interval halves.
inline SignificantPoint RefinedPoint(const SignificantPoint& point, int n, int bit) {
    SignificantPoint refined = point;
    if (bit) {
        refined.low = point.low + static_cast<float>(PowerOfTwo(n));
    }
    if (refined.refinements < 127) {
        refined.refinements++;
    }
    return refined;
}

// The value a significant point is rebuilt at, its sign aside: low plus (1/2 - 1/8 /
// 2^refinements) of the width of its interval, since the magnitudes of the detail bands grow
// rarer as they grow. The lowest band's magnitudes are spread about evenly: its points sit in
// the middle. Inline: the coder asks for it at every decision that changes a value, the decoder
// for every value it writes.
inline float ReconstructedMagnitude(const SignificantPoint& point) {
    int widthPlane = point.plane - point.refinements;
    double width = PowerOfTwo(widthPlane);
    bool lowestBand = RowOf(point.position) < LIG && ColOf(point.position) < COL;
    double share = lowestBand ? 0.5 : 0.5 - PowerOfTwo(-3 - static_cast<int>(point.refinements));
    return static_cast<float>(point.low + share * width);
}

// reconstruction.cpp.
// The weighted coefficients of one component as the decoder holds them (zeros where not
// significant), column after column.
void ReconstructComponent(const Engine& engine, int component, float* block);

// passes.cpp. Runs the planes from firstPlane down to kLowestPlane over the channel until it
// stops them (or, in the coder, until the error goal is reached).
template <class Channel> void RunPasses(Engine* engine, Channel* channel);
