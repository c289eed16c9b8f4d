// Significance of sets: the table of descendant planes, the plane levels and SSetB.
#include <cmath>

#include "platform.h"
#include "tarvel.h"

uint8_t* descendantPlanes;
int32_t planeFloor;

// The running maximum only takes a strictly greater value, so a NaN magnitude never counts.
static inline void Raise(float& maximum, float value) {
    if (value > maximum) {
        maximum = value;
    }
}

static inline void Raise(uint8_t& maximum, uint8_t value) {
    if (value > maximum) {
        maximum = value;
    }
}

// Entry of a lowest-band point from its four offspring, none of which is in the lowest band.
static uint8_t LowestBandEntry(int32_t row, int32_t col) {
    int32_t rows[4];
    int32_t cols[4];
    if (Offspring(rows, cols, row, col) == 0) {
        return 0;
    }
    float magnitude = 0;
    uint8_t entry = 0;
    for (int k = 0; k < 4; k++) {
        if (rows[k] < halfHeight && cols[k] < halfWidth) {
            Raise(entry, descendantPlanes[static_cast<size_t>(cols[k]) * halfHeight + rows[k]]);
        }
        Raise(magnitude, std::fabs(coefficients[static_cast<size_t>(cols[k]) * height + rows[k]]));
    }
    Raise(entry, MagnitudeCode(magnitude));
    return entry;
}

// Every offspring lies to the right of or below its parent, never at the same place, so
// walking the columns and the rows backwards meets every offspring before its parent. Each
// entry takes the largest magnitude of the four offspring and their own entries: the code only
// grows with the magnitude, so the largest code is the code of the largest magnitude. Outside
// the lowest band the offspring of (row, col) are rows 2 row and 2 row + 1 of columns 2 col and
// 2 col + 1.
void BuildDescendantPlanes(int32_t floor) {
    planeFloor = floor;
    for (int32_t col = halfWidth - 1; col >= 0; col--) {
        const float* left = coefficients + static_cast<size_t>(2 * col) * height;
        const float* right = left + height;
        bool childrenHaveEntries = 2 * col < halfWidth;
        const uint8_t* leftBelow =
            childrenHaveEntries ? descendantPlanes + static_cast<size_t>(2 * col) * halfHeight
                                : nullptr;
        const uint8_t* rightBelow = childrenHaveEntries ? leftBelow + halfHeight : nullptr;
        uint8_t* entries = descendantPlanes + static_cast<size_t>(col) * halfHeight;
        int32_t lowestBandRows = col < COL ? LIG : 0;
        for (int32_t row = halfHeight - 1; row >= lowestBandRows; row--) {
            int32_t child = 2 * row;
            float magnitude = 0;
            Raise(magnitude, std::fabs(left[child]));
            Raise(magnitude, std::fabs(right[child]));
            Raise(magnitude, std::fabs(left[child + 1]));
            Raise(magnitude, std::fabs(right[child + 1]));
            uint8_t entry = MagnitudeCode(magnitude);
            if (childrenHaveEntries && child < halfHeight) {
                Raise(entry, leftBelow[child]);
                Raise(entry, rightBelow[child]);
                Raise(entry, leftBelow[child + 1]);
                Raise(entry, rightBelow[child + 1]);
            }
            entries[row] = entry;
        }
        for (int32_t row = lowestBandRows - 1; row >= 0; row--) {
            entries[row] = LowestBandEntry(row, col);
        }
    }
}

// Thresholds 2^n are floats down to 2^-149; below, 2^n rounds to 0, which every set reaches.
// The first floor serves the planes from 127, the highest a float has, down to -126; the rare
// run that goes further down has the table made again for the planes down to -149.
int32_t PlaneLevel(int32_t n) {
    if (n <= -150) {
        return 0;
    }
    if (n - planeFloor < 2) {
        BuildDescendantPlanes(-151);
    }
    return n - planeFloor;
}

uint8_t GrandchildrenLevel(const uint32_t* offspring) {
    size_t first = static_cast<size_t>(ColOf(offspring[0])) * halfHeight + RowOf(offspring[0]);
    const uint8_t* left = descendantPlanes + first;
    const uint8_t* right = left + halfHeight;
    uint8_t entry = left[0];
    Raise(entry, left[1]);
    Raise(entry, right[0]);
    Raise(entry, right[1]);
    return entry;
}

// The set below the offspring is the union of the offspring's sets of descendants; without
// grandchildren it is empty, and only the plane of threshold 0 finds it significant.
bool SSetB(uint32_t position, int32_t level) {
    uint32_t offspring[4];
    if (OffspringAt(offspring, position) == 0) {
        Fail("SSetB erreur\n");
    }
    int32_t entry = HasGrandchildrenAt(offspring) ? GrandchildrenLevel(offspring) : 0;
    return entry >= level;
}
