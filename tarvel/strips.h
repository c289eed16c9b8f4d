// Writing an image that is 0 but at a list of points: the points sorted by strips of columns, then
// each strip laid out and written in turn, so that the image is never held whole. Shared by the
// coder and the decoder for their reconstructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// For the geometry that SetGeometry fixed: the columns of a strip, a power of two (as many as
// make about 1 MiB of floats, at least one), the floats of a strip and the number of strips.
int32_t StripShift();
size_t StripFloats();
int32_t StripCount();

// Writes the height x width floats of the image, column after column, to `out`: values[i] at
// positions[i] (PositionOf, each a different point) for i below `points`, 0 everywhere else. The
// caller provides the room: sortedPositions and sortedValues for `points` entries each, ends for
// StripEndsRoom() counts, strip for StripFloats() floats. False when a write fails.
inline size_t StripEndsRoom() {
    return 2 * (static_cast<size_t>(StripCount()) + 1);
}
bool WritePointImage(FILE* out, const uint32_t* positions, const float* values, int32_t points,
                     uint32_t* sortedPositions, float* sortedValues, int32_t* ends, float* strip);
