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

// A counting sort by strip keeps the points of a strip in their order: ends[s] counts the
// points of strip s - 1, then says where strip s begins, then, once every point is placed,
// where it ends. It reads the points in order and writes them to as many places as there are
// strips, which the caches follow better than swaps all over the list.
bool WritePointImage(FILE* out, const uint32_t* positions, const float* values, int32_t points,
                     uint32_t* sortedPositions, float* sortedValues, int32_t* ends, float* strip) {
    int32_t shift = StripShift();
    int32_t strips = StripCount();
    memset(ends, 0, (static_cast<size_t>(strips) + 1) * sizeof(int32_t));
    for (int32_t i = 0; i < points; i++) {
        ends[(ColOf(positions[i]) >> shift) + 1]++;
    }
    for (int32_t s = 1; s <= strips; s++) {
        ends[s] += ends[s - 1];
    }
    for (int32_t i = 0; i < points; i++) {
        int32_t k = ends[ColOf(positions[i]) >> shift]++;
        sortedPositions[k] = positions[i];
        sortedValues[k] = values[i];
    }
    // The strip is cleared once; after each write, only the places its points took are cleared
    // again, far fewer than its floats.
    memset(strip, 0, StripFloats() * sizeof(float));
    int32_t begin = 0;
    for (int32_t s = 0; s < strips; s++) {
        int32_t firstColumn = s << shift;
        int32_t columns = width - firstColumn < (1 << shift) ? width - firstColumn : 1 << shift;
        size_t size = static_cast<size_t>(columns) * static_cast<size_t>(height);
        for (int32_t k = begin; k < ends[s]; k++) {
            strip[StripElement(sortedPositions[k], firstColumn)] = sortedValues[k];
        }
        if (fwrite(strip, sizeof(float), size, out) != size) {
            return false;
        }
        for (int32_t k = begin; k < ends[s]; k++) {
            strip[StripElement(sortedPositions[k], firstColumn)] = 0;
        }
        begin = ends[s];
    }
    return true;
}
