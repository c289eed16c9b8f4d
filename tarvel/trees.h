// Geometry of the spatial orientation trees, shared by the coder and the decoder: the shape of
// the decomposition, its check, and the offspring of a point.
#pragma once

#include <cstddef>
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
extern int32_t rowShift;   // bits of the row in a position: the fewest that hold height - 1

// The message that refuses LIG, COL and EXPOS when the trees cannot serve them or the image
// would not fit in 32-bit indices, or nullptr when they are usable.
const char* GeometryProblem();

// Computes height, width, halfHeight, halfWidth and rowShift from LIG, COL and EXPOS.
void SetGeometry();

// Fills the four offspring of a point and returns 1, or returns 0 when it has none. Reads only
// the geometry, never the coefficients.
int Offspring(int32_t* rows, int32_t* cols, int32_t row, int32_t col);
// True when at least one offspring of the point has offspring of its own.
bool HasGrandchildren(int32_t row, int32_t col);

// A position packs a point in 32 bits, its column above its row: col << rowShift | row. Every
// position fits, since width << rowShift < 2 * width * height; a point with offspring (row below
// halfHeight, column below halfWidth) even stays below 2^31. Outside the lowest band, the first
// offspring of a point is at twice its position.
inline uint32_t PositionOf(int32_t row, int32_t col) {
    return (static_cast<uint32_t>(col) << rowShift) | static_cast<uint32_t>(row);
}
inline int32_t RowOf(uint32_t position) {
    return static_cast<int32_t>(position & ((1u << rowShift) - 1));
}
inline int32_t ColOf(uint32_t position) {
    return static_cast<int32_t>(position >> rowShift);
}
// The element of the point in the arrays stored column after column.
inline size_t ElementOf(uint32_t position) {
    return static_cast<size_t>(ColOf(position)) * static_cast<size_t>(height) +
           static_cast<size_t>(RowOf(position));
}

// Offspring for a position: fills the positions of the four offspring, in the order of
// Offspring, and returns 1, or returns 0 when the point has none.
inline int OffspringAt(uint32_t* offspring, uint32_t position) {
    int32_t row = RowOf(position);
    int32_t col = ColOf(position);
    uint32_t first;
    if (row < LIG && col < COL) {
        if (((row | col) & 1) == 0) {
            return 0;
        }
        first =
            PositionOf((row & 1) != 0 ? LIG + row - 1 : row, (col & 1) != 0 ? COL + col - 1 : col);
    } else {
        if (row >= halfHeight || col >= halfWidth) {
            return 0;
        }
        first = 2 * position;
    }
    uint32_t nextColumn = 1u << rowShift;
    offspring[0] = first;
    offspring[1] = first + nextColumn;
    offspring[2] = first + 1;
    offspring[3] = first + nextColumn + 1;
    return 1;
}

// HasGrandchildren from the offspring that OffspringAt gave. No offspring lies in the lowest
// band, and the four either all have offspring or none do (halfHeight and halfWidth are even, and
// so are the first offspring's row and column), so the first one answers.
inline bool HasGrandchildrenAt(const uint32_t* offspring) {
    return RowOf(offspring[0]) < halfHeight && ColOf(offspring[0]) < halfWidth;
}
