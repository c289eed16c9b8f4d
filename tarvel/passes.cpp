// SPIHT coding passes: the first bit plane, the sorting passes over the LIP and the LIS, and
// the refinement pass over the LSP, one plane after the other until the budget stops them.
#include <cmath>
#include <cstring>

#include "platform.h"
#include "tarvel.h"

float maxMagnitude;

// Reconstruction of a point found significant: the centre of [seuil, 2 seuil) with its sign.
static inline float SignificantValue(bool positive, float seuil) {
    double centre = 1.5 * static_cast<double>(seuil);
    return static_cast<float>(positive ? centre : -centre);
}

// Magnitudes that are not NaN order as their bits do, taken as integers (an infinity included):
// the largest is found on the bits, which the compiler does many at a time. A NaN (bits above
// those of infinity) never counts.
int32_t InitialBitPlane() {
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    int32_t largest = 0;
    for (size_t i = 0; i < count; i++) {
        int32_t bits;
        memcpy(&bits, &coefficients[i], sizeof bits);
        bits &= 0x7fffffff;
        int32_t candidate = bits <= 0x7f800000 ? bits : 0;
        largest = candidate > largest ? candidate : largest;
    }
    memcpy(&maxMagnitude, &largest, sizeof maxMagnitude);
    // No bit plane holds an infinity: the stream could only misrepresent it.
    if (std::isinf(maxMagnitude)) {
        Fail("coefficient infini\n");
    }
    // ln(0) is -inf, which no integer holds.
    if (maxMagnitude == 0) {
        return 0;
    }
    return static_cast<int32_t>(std::log(static_cast<double>(maxMagnitude)) / std::log(2.0));
}

// How many entries ahead the passes ask for the codes they will read: the lists are walked in
// order, the points they name lie anywhere in the image. (The prefetches are written in the
// loops: a function holding only one counts as doing nothing, and its calls are dropped.)
static const int32_t lookAhead = 16;

// Every live point is tested; a significant one moves to the LSP with its sign. The points that
// stay are closed up in their order; the pass appends nothing to the LIP.
static void SortLip(float seuil, int32_t pointLevel) {
    uint32_t* lip = lists[LIP];
    int32_t end = listEnds[LIP];
    int32_t kept = 0;
    for (int32_t i = 0; i < end; i++) {
        if (i + lookAhead < end) {
            __builtin_prefetch(pointCodes + CodeIndex(lip[i + lookAhead]));
        }
        uint32_t position = lip[i];
        uint8_t code = pointCodes[CodeIndex(position)];
        bool significant = (code & magnitudeBits) >= pointLevel;
        EmitBit(significant);
        if (!significant) {
            lip[kept++] = position;
            continue;
        }
        bool positive = code < negativeCode;
        EmitBit(positive);
        AjouterPoint(LSP, position, 2);
        reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        liveCounts[LIP]--;
    }
    listEnds[LIP] = kept;
}

// The four offspring of a significant set enter the LIS as type-A sets, coded later in the
// same pass.
static void SplitIntoOffspringSets(const uint32_t* offspring) {
    for (int k = 0; k < 4; k++) {
        AjouterPoint(LIS, offspring[k], typeA);
    }
}

// A type-A set found significant: each offspring is coded at once, then the set of the
// grandchildren and below is tested right away. The entry itself is removed by the caller.
static void CodeSignificantTypeA(uint32_t position, float seuil, int32_t level) {
    uint32_t offspring[4];
    if (OffspringAt(offspring, position) == 0) {
        Fail("erreur algo\n");
    }
    int32_t pointLevel = PointLevel(level);
    for (int k = 0; k < 4; k++) {
        uint8_t code = pointCodes[CodeIndex(offspring[k])];
        if ((code & magnitudeBits) >= pointLevel) {
            EmitBit(1);
            // In the LSP before its sign bit, with the value 0 (as Init left it) until then.
            AjouterPoint(LSP, offspring[k], 2);
            bool positive = code < negativeCode;
            EmitBit(positive);
            reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        } else {
            EmitBit(0);
            AjouterPoint(LIP, offspring[k], 2);
        }
    }
    if (!HasGrandchildrenAt(offspring)) {
        return;
    }
    bool significant = GrandchildrenLevel(offspring) >= level;
    EmitBit(significant);
    if (significant) {
        SplitIntoOffspringSets(offspring);
    } else {
        // Tested once in this pass already: it waits, as type 5, for the next plane.
        AjouterPoint(LIS, position, typeBWaiting);
    }
}

// The length is read again at every step: the sets appended during the pass are coded in it.
// The entries from `appended` on were appended during the pass: among them, the type-B ones
// are of type 5 and wait for the next plane. The entries that stay are closed up in their
// order, behind the one being read, so that the appends at the end never meet them.
static void SortLis(float seuil, int32_t level) {
    uint32_t* lis = lists[LIS];
    int32_t appended = listEnds[LIS];
    int32_t kept = 0;
    for (int32_t i = 0; i < listEnds[LIS]; i++) {
        // Far ahead, the entry of the set; nearer, when that entry says the set is significant,
        // the offspring's codes and their own entries, a tile each. The sets found not
        // significant, most of them, cost no further fetch.
        if (i + 2 * lookAhead < listEnds[LIS]) {
            __builtin_prefetch(descendantPlanes + EntryIndex(lis[i + 2 * lookAhead] & ~typeB));
        }
        if (i + lookAhead < listEnds[LIS]) {
            uint32_t ahead = lis[i + lookAhead] & ~typeB;
            if (descendantPlanes[EntryIndex(ahead)] >= level) {
                uint32_t offspring[4];
                if (OffspringAt(offspring, ahead) != 0) {
                    __builtin_prefetch(pointCodes + CodeIndex(offspring[0]));
                    if (HasGrandchildrenAt(offspring)) {
                        __builtin_prefetch(descendantPlanes + EntryIndex(offspring[0]));
                    }
                }
            }
        }
        uint32_t entry = lis[i];
        uint32_t position = entry & ~typeB;
        if ((entry & typeB) == 0) {
            bool significant = DescendantLevel(position) >= level;
            EmitBit(significant);
            if (!significant) {
                lis[kept++] = entry;
                continue;
            }
            CodeSignificantTypeA(position, seuil, level);
        } else {
            if (i >= appended) {
                lis[kept++] = entry;
                continue;
            }
            bool significant = SSetB(position, level);
            EmitBit(significant);
            if (!significant) {
                lis[kept++] = entry;
                continue;
            }
            uint32_t offspring[4];
            if (OffspringAt(offspring, position) == 0) {
                Fail("erreur algo\n");
            }
            SplitIntoOffspringSets(offspring);
        }
        liveCounts[LIS]--;
    }
    listEnds[LIS] = kept;
}

// Points of the current plane only change type; older ones get one bit each, which moves the
// reconstruction half an interval up or down in magnitude.
void RefinementPass(int32_t n) {
    float step = static_cast<float>(std::pow(2.0, n - 1));
    const uint32_t* lsp = lists[LSP];
    for (int32_t i = 0; i < firstNewPoint; i++) {
        if (i + lookAhead < firstNewPoint) {
            __builtin_prefetch(coefficients + ElementOf(lsp[i + lookAhead]));
        }
        float value = reconstruction[i];
        double s = value >= 0 ? 1.0 : -1.0;
        if (std::fabs(coefficients[ElementOf(lsp[i])]) - std::fabs(value) >= 0) {
            EmitBit(1);
            value = static_cast<float>(value + s * step);
        } else {
            EmitBit(0);
            value = static_cast<float>(value - s * step);
        }
        reconstruction[i] = value;
    }
    firstNewPoint = listEnds[LSP];
}

void CodeSpiht() {
    int32_t n = InitialBitPlane();
    BuildDescendantPlanes(FirstPlaneFloor(n));
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            AjouterPoint(LIP, PositionOf(row, col), 2);
        }
    }
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            if (((row | col) & 1) != 0) { // the points of the lowest band that have offspring
                AjouterPoint(LIS, PositionOf(row, col), typeA);
            }
        }
    }
    for (;;) {
        double threshold = std::pow(2.0, n);
        float seuil = static_cast<float>(threshold);
        fprintf(stderr, "n=%d seuil=%f\n", n, threshold);
        int32_t level = PlaneLevel(n);
        SortLip(seuil, PointLevel(level));
        SortLis(seuil, level);
        RefinementPass(n);
        n--;
    }
}
