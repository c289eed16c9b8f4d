// Decoding passes: the sorting passes over the LIP and the LIS and the refinement pass over the
// LSP, plane after plane, each taking from the stream the bit the coder emitted at that place.
#include <cmath>
#include <cstdio>

#include "detarvel.h"

// Reconstruction of a point found significant: the centre of [seuil, 2 seuil) with its sign.
static inline float SignificantValue(int positive, float seuil) {
    double centre = 1.5 * static_cast<double>(seuil);
    return static_cast<float>(positive ? centre : -centre);
}

// A significant point moves to the LSP with the sign that follows its bit; the points that stay
// are closed up in their order.
static void SortLip(float seuil) {
    uint32_t* lip = lists[LIP];
    int32_t end = listEnds[LIP];
    int32_t kept = 0;
    for (int32_t i = 0; i < end; i++) {
        uint32_t position = lip[i];
        if (ReadBit() == 0) {
            lip[kept++] = position;
            continue;
        }
        int positive = ReadBit();
        AjouterPoint(LSP, position, 2);
        reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        liveCounts[LIP]--;
    }
    listEnds[LIP] = kept;
}

// The four offspring of a significant set enter the LIS as type-A sets, decoded later in the
// same pass.
static void SplitIntoOffspringSets(const uint32_t* offspring) {
    for (int k = 0; k < 4; k++) {
        AjouterPoint(LIS, offspring[k], typeA);
    }
}

// A type-A set found significant: a bit for each offspring (and its sign when it is
// significant), then, when there are grandchildren, the bit of the set below the offspring.
// The entry itself is removed by the caller.
static void DecodeSignificantTypeA(uint32_t position, float seuil) {
    uint32_t offspring[4];
    if (OffspringAt(offspring, position) == 0) {
        Fail("erreur algo\n");
    }
    for (int k = 0; k < 4; k++) {
        if (ReadBit() != 0) {
            // In the LSP before its sign bit, with the value 0, as the coder has it.
            AjouterPoint(LSP, offspring[k], 2);
            int positive = ReadBit();
            reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        } else {
            AjouterPoint(LIP, offspring[k], 2);
        }
    }
    if (!HasGrandchildrenAt(offspring)) {
        return;
    }
    if (ReadBit() != 0) {
        SplitIntoOffspringSets(offspring);
    } else {
        // Tested once in this pass already: it waits, as type 5, for the next plane.
        AjouterPoint(LIS, position, typeBWaiting);
    }
}

// The length is read again at every step: the sets appended during the pass are decoded in it.
// The type-B entries appended during the pass (from `appended` on) wait for the next plane.
// The entries that stay are closed up behind the one being read.
static void SortLis(float seuil) {
    uint32_t* lis = lists[LIS];
    int32_t appended = listEnds[LIS];
    int32_t kept = 0;
    for (int32_t i = 0; i < listEnds[LIS]; i++) {
        uint32_t entry = lis[i];
        uint32_t position = entry & ~typeB;
        if ((entry & typeB) == 0) {
            if (ReadBit() == 0) {
                lis[kept++] = entry;
                continue;
            }
            DecodeSignificantTypeA(position, seuil);
        } else {
            if (i >= appended || ReadBit() == 0) {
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

// Points of the current plane only become old; older ones take one bit each, which moves the
// reconstruction half an interval up (1) or down (0) in magnitude.
static void RefinementPass(int32_t n) {
    float step = static_cast<float>(std::pow(2.0, n - 1));
    for (int32_t i = 0; i < firstNewPoint; i++) {
        float value = reconstruction[i];
        double s = value >= 0 ? 1.0 : -1.0;
        if (ReadBit() != 0) {
            value = static_cast<float>(value + s * step);
        } else {
            value = static_cast<float>(value - s * step);
        }
        reconstruction[i] = value;
    }
    firstNewPoint = listEnds[LSP];
}

// Every plane reads at least one bit for each lowest-band point (a significance bit while it
// is in the LIP, a refinement bit once it is in the LSP), so the bits always run out.
void DecodeSpiht() {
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
    for (int32_t n = firstPlane;; n--) {
        double threshold = std::pow(2.0, n);
        float seuil = static_cast<float>(threshold);
        fprintf(stderr, "n=%d seuil=%f\n", n, threshold);
        SortLip(seuil);
        SortLis(seuil);
        RefinementPass(n);
    }
}
