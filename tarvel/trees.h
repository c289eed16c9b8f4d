// Geometry of the spatial orientation trees, shared by the coder and the decoder: the shape of
// the decomposition, its check, and the offspring of a point.
#pragma once

#include <cstdint>

// Command line: the shape of the decomposition.
extern int32_t LIG;   // rows of the lowest band
extern int32_t COL;   // columns of the lowest band
extern int32_t EXPOS; // decomposition levels

// Fixed by SetGeometry. The image has `height` rows and `width` columns, stored column after
// column: row r, column c is element c * height + r.
extern int32_t height;
extern int32_t width;
extern int32_t halfHeight; // rows at or beyond it have no offspring
extern int32_t halfWidth;  // columns at or beyond it have no offspring

// The message that refuses LIG, COL and EXPOS when the trees cannot serve them or the image
// would not fit in 32-bit indices, or nullptr when they are usable.
const char* GeometryProblem();

// Computes height, width, halfHeight and halfWidth from LIG, COL and EXPOS.
void SetGeometry();

// Fills the four offspring of a point and returns 1, or returns 0 when it has none. Reads only
// the geometry, never the coefficients.
int Offspring(int32_t* rows, int32_t* cols, int32_t row, int32_t col);
// True when at least one offspring of the point has offspring of its own.
bool HasGrandchildren(int32_t row, int32_t col);
