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

// A significant point moves to the LSP with the sign that follows its bit.
static void SortLip(float seuil) {
    for (int32_t i = 0; i < listLengths[LIP]; i++) {
        Point* point = &lists[LIP][i];
        if (point->type == 0 || ReadBit() == 0) {
            continue;
        }
        int positive = ReadBit();
        reconstruction[point->col * height + point->row] = SignificantValue(positive, seuil);
        AjouterPoint(LSP, point->row, point->col, 2);
        point->type = 0;
    }
}

// The four offspring of a significant set enter the LIS as type-A sets, decoded later in the
// same pass.
static void SplitIntoOffspringSets(int32_t row, int32_t col) {
    int32_t rows[4];
    int32_t cols[4];
    if (Offspring(rows, cols, row, col) == 0) {
        Fail("erreur algo\n");
    }
    for (int k = 0; k < 4; k++) {
        AjouterPoint(LIS, rows[k], cols[k], 3);
    }
}

// A type-A set found significant: a bit for each offspring (and its sign when it is
// significant), then, when there are grandchildren, the bit of the set below the offspring.
static void DecodeSignificantTypeA(Point* entry, float seuil) {
    int32_t row = entry->row;
    int32_t col = entry->col;
    int32_t rows[4];
    int32_t cols[4];
    if (Offspring(rows, cols, row, col) == 0) {
        Fail("erreur algo\n");
    }
    for (int k = 0; k < 4; k++) {
        if (ReadBit() != 0) {
            // In the LSP before its sign bit, as the coder has it.
            AjouterPoint(LSP, rows[k], cols[k], 2);
            int positive = ReadBit();
            reconstruction[cols[k] * height + rows[k]] = SignificantValue(positive, seuil);
        } else {
            AjouterPoint(LIP, rows[k], cols[k], 2);
        }
    }
    if (!HasGrandchildren(row, col)) {
        entry->type = 0;
        return;
    }
    if (ReadBit() != 0) {
        SplitIntoOffspringSets(row, col);
    } else {
        // Tested once in this pass already: it waits, as type 5, for the next plane.
        AjouterPoint(LIS, row, col, 5);
    }
    entry->type = 0;
}

// The length is read again at every step: the sets appended during the pass are decoded in it.
static void SortLis(float seuil) {
    for (int32_t i = 0; i < listLengths[LIS]; i++) {
        Point* entry = &lists[LIS][i];
        if (entry->type == 3) {
            if (ReadBit() != 0) {
                DecodeSignificantTypeA(entry, seuil);
            }
        } else if (entry->type == 4) {
            if (ReadBit() != 0) {
                SplitIntoOffspringSets(entry->row, entry->col);
                entry->type = 0;
            }
        }
    }
    for (int32_t i = 0; i < listLengths[LIS]; i++) {
        if (lists[LIS][i].type == 5) {
            lists[LIS][i].type = 4;
        }
    }
}

// Points of the current plane only change type; older ones take one bit each, which moves the
// reconstruction half an interval up (1) or down (0) in magnitude.
static void RefinementPass(int32_t n) {
    float step = static_cast<float>(std::pow(2.0, n - 1));
    for (int32_t i = 0; i < listLengths[LSP]; i++) {
        Point* point = &lists[LSP][i];
        if (point->type == 0) {
            continue;
        }
        if (point->type == 2) {
            point->type = 1;
            continue;
        }
        int32_t index = point->col * height + point->row;
        float value = reconstruction[index];
        double s = value >= 0 ? 1.0 : -1.0;
        if (ReadBit() != 0) {
            value = static_cast<float>(value + s * step);
        } else {
            value = static_cast<float>(value - s * step);
        }
        reconstruction[index] = value;
    }
}

// Every plane reads at least one bit for each lowest-band point (a significance bit while it
// is in the LIP, a refinement bit once it is in the LSP), so the bits always run out.
void DecodeSpiht() {
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            AjouterPoint(LIP, row, col, 2);
        }
    }
    int32_t rows[4];
    int32_t cols[4];
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            if (Offspring(rows, cols, row, col) != 0) {
                AjouterPoint(LIS, row, col, 3);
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
