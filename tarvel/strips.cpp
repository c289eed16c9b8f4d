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

// The points are sorted by strip in place: counted, then each one swapped into the part of its
// strip, which `next` fills from its start, until every part is full. Within a strip they stay
// in no given order, which the image does not need.
bool WritePointImage(FILE* out, uint32_t* positions, float* values, int32_t points, int32_t* marks,
                     float* strip) {
    int32_t shift = StripShift();
    int32_t strips = StripCount();
    int32_t* starts = marks; // strip s takes the points from starts[s] to starts[s + 1]
    int32_t* next = marks + strips + 1;
    memset(starts, 0, (static_cast<size_t>(strips) + 1) * sizeof(int32_t));
    for (int32_t i = 0; i < points; i++) {
        starts[(ColOf(positions[i]) >> shift) + 1]++;
    }
    for (int32_t s = 1; s <= strips; s++) {
        starts[s] += starts[s - 1];
    }
    memcpy(next, starts, (static_cast<size_t>(strips) + 1) * sizeof(int32_t));
    for (int32_t s = 0; s < strips; s++) {
        while (next[s] < starts[s + 1]) {
            int32_t i = next[s];
            int32_t home = ColOf(positions[i]) >> shift;
            if (home == s) {
                next[s]++;
                continue;
            }
            int32_t k = next[home]++;
            uint32_t position = positions[i];
            float value = values[i];
            positions[i] = positions[k];
            values[i] = values[k];
            positions[k] = position;
            values[k] = value;
        }
    }
    for (int32_t s = 0; s < strips; s++) {
        int32_t firstColumn = s << shift;
        int32_t columns = width - firstColumn < (1 << shift) ? width - firstColumn : 1 << shift;
        size_t size = static_cast<size_t>(columns) * static_cast<size_t>(height);
        memset(strip, 0, size * sizeof(float));
        for (int32_t k = starts[s]; k < starts[s + 1]; k++) {
            size_t element = static_cast<size_t>(ColOf(positions[k]) - firstColumn) * height +
                             static_cast<size_t>(RowOf(positions[k]));
            strip[element] = values[k];
        }
        if (fwrite(strip, sizeof(float), size, out) != size) {
            return false;
        }
    }
    return true;
}
