// Writing an image that is 0 but at a list of points: the points sorted in place by strips of
// columns, then each strip laid out and written in turn, so that the image is never held whole.
// Shared by the coder and the decoder for their reconstructions.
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
// positions[i] (PositionOf) for i below `points`, 0 everywhere else. Both lists are reordered. The
// caller provides the room: marks for 2 (StripCount() + 1) counts, strip for StripFloats()
// floats. False when a write fails.
bool WritePointImage(FILE* out, uint32_t* positions, float* values, int32_t points, int32_t* marks,
                     float* strip);
