// Writing an image that is 0 but at a list of points, strip of columns by strip of columns.
#include "strips.h"

#include <cstring>

#include "trees.h"

int32_t StripShift() {
    int32_t shift = 0;
    while ((static_cast<int64_t>(height) << (shift + 1)) <= (1 << 18) &&
           (static_cast<int64_t>(1) << (shift + 1)) <= width) {
        shift++;
    }
    return shift;
}

size_t StripFloats() {
    return static_cast<size_t>(height) << StripShift();
}

int32_t StripCount() {
    int32_t shift = StripShift();
    return static_cast<int32_t>((static_cast<int64_t>(width) + (1 << shift) - 1) >> shift);
}

// The place of a point in the strip whose first column is given.
static inline size_t StripElement(uint32_t position, int32_t firstColumn) {
    return static_cast<size_t>(ColOf(position) - firstColumn) * static_cast<size_t>(height) +
           static_cast<size_t>(RowOf(position));
}

// A counting sort by strip, in two interleaved halves (the points of even and of odd rank) whose
// counts are kept apart: the count a point increments is rarely the one the point before it
// incremented, so that the processor need not wait for one before it adds the next. Within a
// strip, the points of even rank come first, then those of odd rank, each in their order: the
// positions being distinct, the order a strip's points are laid out in makes no difference.
// evens[s] and odds[s] count the points of strip s - 1, then say where those of strip s begin,
// then, once every point is placed, where they end: odds[s] is then where strip s ends. The sort
// reads the points in order and writes them to twice as many places as there are strips, which
// the caches follow better than swaps all over the list.
bool WritePointImage(FILE* out, const uint32_t* positions, const float* values, int32_t points,
                     uint32_t* sortedPositions, float* sortedValues, int32_t* ends, float* strip) {
    int32_t shift = StripShift();
    int32_t strips = StripCount();
    int32_t* evens = ends;
    int32_t* odds = ends + strips + 1;
    memset(ends, 0, 2 * (static_cast<size_t>(strips) + 1) * sizeof(int32_t));
    int32_t pairs = points / 2;
    for (int32_t i = 0; i < pairs; i++) {
        evens[(ColOf(positions[2 * i]) >> shift) + 1]++;
        odds[(ColOf(positions[2 * i + 1]) >> shift) + 1]++;
    }
    if (points % 2 != 0) {
        evens[(ColOf(positions[points - 1]) >> shift) + 1]++;
    }
    int32_t placed = 0;
    for (int32_t s = 0; s < strips; s++) {
        int32_t evenCount = evens[s + 1];
        int32_t oddCount = odds[s + 1];
        evens[s] = placed;
        odds[s] = placed + evenCount;
        placed += evenCount + oddCount;
    }
    for (int32_t i = 0; i < pairs; i++) {
        uint32_t even = positions[2 * i];
        uint32_t odd = positions[2 * i + 1];
        int32_t k = evens[ColOf(even) >> shift]++;
        int32_t m = odds[ColOf(odd) >> shift]++;
        sortedPositions[k] = even;
        sortedValues[k] = values[2 * i];
        sortedPositions[m] = odd;
        sortedValues[m] = values[2 * i + 1];
    }
    if (points % 2 != 0) {
        int32_t k = evens[ColOf(positions[points - 1]) >> shift]++;
        sortedPositions[k] = positions[points - 1];
        sortedValues[k] = values[points - 1];
    }
    // The strip is cleared once, then again after each write.
    memset(strip, 0, StripFloats() * sizeof(float));
    int32_t begin = 0;
    for (int32_t s = 0; s < strips; s++) {
        int32_t firstColumn = s << shift;
        int32_t columns = width - firstColumn < (1 << shift) ? width - firstColumn : 1 << shift;
        size_t size = static_cast<size_t>(columns) * static_cast<size_t>(height);
        int32_t end = odds[s];
        for (int32_t k = begin; k < end; k++) {
            strip[StripElement(sortedPositions[k], firstColumn)] = sortedValues[k];
        }
        if (fwrite(strip, sizeof(float), size, out) != size) {
            return false;
        }
        // A strip with many points is cleared whole, at the speed of the cache; a sparse one only
        // at its points' places.
        if (static_cast<size_t>(end - begin) > size / 16) {
            memset(strip, 0, size * sizeof(float));
        } else {
            for (int32_t k = begin; k < end; k++) {
                strip[StripElement(sortedPositions[k], firstColumn)] = 0;
            }
        }
        begin = end;
    }
    return true;
}
