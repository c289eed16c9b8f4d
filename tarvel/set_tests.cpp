// Significance tests: the codes of the points, the table of descendant planes, the plane levels
// and SSetB.
#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform.h"
#include "tarvel.h"

uint8_t* pointCodes;
uint8_t* descendantPlanes;
uint8_t* mantissas;
int32_t planeFloor;
int32_t codeTilesDown;
int32_t entryTilesDown;

// Whether the tables hold some magnitude at code 2 though its plane lies lower, or at 127
// though its plane lies higher: the planes next to those ends cannot be told apart then.
static bool heldLow;
static bool heldHigh;
// The bits of the largest magnitude that CodeImage met, a NaN never counting.
static int32_t largestBits;

// What LargePageRoom gave for the three tables, to give back.
static void* tableBlocks[3];

static inline void Raise(uint8_t& maximum, uint8_t value) {
    if (value > maximum) {
        maximum = value;
    }
}

// Room for a table of rows x cols points in tiles.
static size_t TiledBytes(int32_t rows, int32_t cols, int32_t& tilesDown) {
    tilesDown = (rows + 7) / 8;
    return static_cast<size_t>(tilesDown) * static_cast<size_t>((cols + 7) / 8) * 64;
}

void MakeTables() {
    size_t codeBytes = TiledBytes(height, width, codeTilesDown);
    size_t entryBytes = TiledBytes(halfHeight, halfWidth, entryTilesDown);
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    pointCodes = static_cast<uint8_t*>(LargePageRoom(codeBytes, &tableBlocks[0]));
    descendantPlanes = static_cast<uint8_t*>(LargePageRoom(entryBytes, &tableBlocks[1]));
    mantissas = static_cast<uint8_t*>(LargePageRoom(count, &tableBlocks[2]));
    if (pointCodes == nullptr || descendantPlanes == nullptr || mantissas == nullptr) {
        Fail("Init : 4\n");
    }
}

void FreeTables() {
    for (void*& block : tableBlocks) {
        free(block);
        block = nullptr;
    }
    pointCodes = nullptr;
    descendantPlanes = nullptr;
    mantissas = nullptr;
}

// The codes and mantissas of the coefficients down a column, `rows` of them from `row`, one at a
// time; notes whether a code was held at an end.
static void CodeRows(const float* column, int32_t row, int32_t rows, int32_t col, int32_t floor) {
    uint8_t* columnMantissas = mantissas + static_cast<size_t>(col) * height;
    for (int32_t k = row; k < row + rows; k++) {
        uint32_t bits;
        memcpy(&bits, &column[k], sizeof bits);
        uint32_t magnitude = bits & 0x7fffffffu;
        if (magnitude != 0 && magnitude < 0x7f800000u) {
            int32_t plane = magnitude >= 0x00800000u ? static_cast<int32_t>(magnitude >> 23) - 127
                                                     : -118 - __builtin_clz(magnitude);
            heldLow = heldLow || plane - floor < 2;
            heldHigh = heldHigh || plane - floor > 127;
        }
        int32_t usable = magnitude <= 0x7f800000u ? static_cast<int32_t>(magnitude) : 0;
        largestBits = usable > largestBits ? usable : largestBits;
        pointCodes[TiledIndex(k, col, codeTilesDown)] = PointCodeOfBits(bits, floor);
        columnMantissas[k] = static_cast<uint8_t>(bits >> 15);
    }
}

#ifdef __SSE2__
// The same for 16 coefficients down a column, two tiles' worth, with the processor's vector
// instructions, for normal magnitudes and zeros: each comparison gives a lane of all ones where
// it holds, of zeros elsewhere, and the exponents are narrowed to 16 bits, where the vector unit
// bounds the codes, then to bytes. False when a lane holds a subnormal magnitude, an infinity or
// a NaN, or a code held at an end: the column is then coded again one at a time. Keeps in each
// lane of `largest` the largest magnitude's bits met there, a NaN never counting.
static inline bool SixteenCodes(const float* in, uint8_t* tiles, uint8_t* out, __m128i offset,
                                __m128i& largest) {
    const __m128i zero = _mm_setzero_si128();
    __m128i codes[2];
    __m128i fractions[2];
    __m128i unusual = zero;
    for (int half = 0; half < 2; half++) {
        __m128i raw[2], exponent[2], isZero[2], sign[2];
        for (int k = 0; k < 2; k++) {
            raw[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * half + 4 * k));
            __m128i bits = _mm_and_si128(raw[k], _mm_set1_epi32(0x7fffffff));
            exponent[k] = _mm_srli_epi32(bits, 23);
            isZero[k] = _mm_cmpeq_epi32(bits, zero);
            sign[k] = _mm_srai_epi32(raw[k], 31);
            __m128i usable =
                _mm_andnot_si128(_mm_cmpgt_epi32(bits, _mm_set1_epi32(0x7f800000)), bits);
            __m128i greater = _mm_cmpgt_epi32(usable, largest);
            largest =
                _mm_or_si128(_mm_and_si128(greater, usable), _mm_andnot_si128(greater, largest));
        }
        // Bits 15 to 22, which the narrowings to 16 bits and to bytes keep as they are.
        const __m128i fractionByte = _mm_set1_epi32(0xff);
        fractions[half] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(raw[0], 15), fractionByte),
                                          _mm_and_si128(_mm_srli_epi32(raw[1], 15), fractionByte));

        __m128i exponents = _mm_packs_epi32(exponent[0], exponent[1]);
        __m128i zeros = _mm_packs_epi32(isZero[0], isZero[1]);
        __m128i negatives = _mm_andnot_si128(zeros, _mm_packs_epi32(sign[0], sign[1]));
        __m128i code = _mm_sub_epi16(exponents, offset);
        __m128i subnormal = _mm_andnot_si128(zeros, _mm_cmpeq_epi16(exponents, zero));
        __m128i outside = _mm_or_si128(_mm_cmplt_epi16(code, _mm_set1_epi16(2)),
                                       _mm_cmpgt_epi16(code, _mm_set1_epi16(127)));
        unusual = _mm_or_si128(unusual, _mm_or_si128(subnormal, _mm_andnot_si128(zeros, outside)));
        code = _mm_min_epi16(_mm_max_epi16(code, _mm_set1_epi16(2)), _mm_set1_epi16(127));
        code = _mm_or_si128(_mm_andnot_si128(zeros, code), _mm_and_si128(zeros, _mm_set1_epi16(1)));
        codes[half] = _mm_or_si128(code, _mm_and_si128(negatives, _mm_set1_epi16(negativeCode)));
    }
    __m128i both = _mm_packus_epi16(codes[0], codes[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles + 64), _mm_unpackhi_epi64(both, both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(fractions[0], fractions[1]));
    return _mm_movemask_epi8(unusual) == 0;
}
#endif

#ifdef __SSE2__
// The largest of each 2 x 2 square of a block of 16 rows of two columns, laid out as two tiles
// of bytes side by side (`upper` holds rows 0 to 7, `lower` rows 8 to 15, each column 8 bytes
// after the other), each byte masked first: eight bytes, one a square, in the low half.
static __m128i LargestOfEachSquare(const uint8_t* upper, const uint8_t* lower, __m128i mask) {
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    __m128i left = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower)));
    __m128i right =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 8)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 8)));
    __m128i both = _mm_max_epu8(_mm_and_si128(left, mask), _mm_and_si128(right, mask));
    __m128i pairs = _mm_and_si128(_mm_max_epu8(both, _mm_srli_epi16(both, 8)), lowBytes);
    return _mm_packus_epi16(pairs, pairs);
}

// The largest code of the four offspring of each point of a column with offspring, eight points
// (a column of a tile of entries) at a time: the offspring's codes are 16 rows of two columns,
// 8 bytes of two tiles of codes each.
static void OffspringCodeLevels(int32_t col) {
    const __m128i magnitude = _mm_set1_epi8(static_cast<char>(magnitudeBits));
    for (int32_t row = 0; row < halfHeight; row += 8) {
        const uint8_t* upper = pointCodes + TiledIndex(2 * row, 2 * col, codeTilesDown);
        const uint8_t* lower = pointCodes + TiledIndex(2 * row + 8, 2 * col, codeTilesDown);
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(descendantPlanes + TiledIndex(row, col, entryTilesDown)),
            LargestOfEachSquare(upper, lower, magnitude));
    }
}
#endif

// Whether the codes' part of every entry is made by CodeImage, eight at a time: where a column's
// height is a whole number of tiles of entries.
static bool CodeLevelsInSweep() {
#ifdef __SSE2__
    return halfHeight % 8 == 0;
#else
    return false;
#endif
}

// The codes of every coefficient into their tiles and its mantissa, a column at a time; whether
// some code was held at an end, and at which, is noted for PlaneLevel, and the largest magnitude
// for BuildFirstTables. The input's pages are given back as they are done with. Once the two
// columns of offspring of a column of entries are coded, while their codes are still in the
// caches, the codes' part of its entries is made (CodeLevelsInSweep).
static void CodeImage(int32_t floor) {
    heldLow = false;
    heldHigh = false;
    largestBits = 0;
    size_t released = 0;
#ifdef __SSE2__
    __m128i largest = _mm_setzero_si128();
#endif
    for (int32_t col = 0; col < width; col++) {
        const float* column = coefficients + static_cast<size_t>(col) * height;
        int32_t row = 0;
#ifdef __SSE2__
        // An infinity or a NaN has the largest exponent: its code is found one at a time.
        __m128i offset = _mm_set1_epi16(static_cast<int16_t>(127 + floor));
        uint8_t* tiles = pointCodes + TiledIndex(0, col, codeTilesDown);
        uint8_t* columnMantissas = mantissas + static_cast<size_t>(col) * height;
        bool usual = true;
        for (; row + 16 <= height; row += 16) {
            usual &=
                SixteenCodes(column + row, tiles + 8 * row, columnMantissas + row, offset, largest);
        }
        if (!usual) {
            CodeRows(column, 0, row, col, floor);
        }
#endif
        CodeRows(column, row, height - row, col, floor);
#ifdef __SSE2__
        if (CodeLevelsInSweep() && (col & 1) != 0 && col / 2 < halfWidth) {
            OffspringCodeLevels(col / 2);
        }
#endif
        size_t done = static_cast<size_t>(col + 1) * height;
        if (done - released >= (1u << 20) || col + 1 == width) {
            ReleaseInputPages(released, done);
            released = done;
        }
    }
#ifdef __SSE2__
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), largest);
    for (int32_t lane : lanes) {
        largestBits = lane > largestBits ? lane : largestBits;
    }
#endif
}

// Entry of a lowest-band point from its four offspring, none of which is in the lowest band.
static uint8_t LowestBandEntry(int32_t row, int32_t col) {
    int32_t rows[4];
    int32_t cols[4];
    if (Offspring(rows, cols, row, col) == 0) {
        return 0;
    }
    uint8_t entry = 0;
    for (int k = 0; k < 4; k++) {
        if (rows[k] < halfHeight && cols[k] < halfWidth) {
            Raise(entry, descendantPlanes[TiledIndex(rows[k], cols[k], entryTilesDown)]);
        }
        Raise(entry, pointCodes[TiledIndex(rows[k], cols[k], codeTilesDown)] & magnitudeBits);
    }
    return entry;
}

// The codes first, in one sweep over the coefficients. Each entry then takes the largest code of
// the four offspring and of their own entries. Outside the lowest band the offspring of
// (row, col) are rows 2 row and 2 row + 1 of columns 2 col and 2 col + 1: in a tile, at 0, 1, 8
// and 9 from the first. Every offspring lies to the right of or below its parent, never at the
// same place, so walking the columns and the rows backwards meets every offspring before its
// parent. Where the sweep made the codes' part of every entry (CodeLevelsInSweep), the walk only
// adds the offspring's entries.
// One entry of the walk: the codes' part unless the sweep made it, then the children's entries.
static void WalkEntry(int32_t row, int32_t col, bool codeLevelsMade, bool childrenHaveEntries) {
    uint8_t* entry = descendantPlanes + TiledIndex(row, col, entryTilesDown);
    if (!codeLevelsMade) {
        const uint8_t* codes = pointCodes + TiledIndex(2 * row, 2 * col, codeTilesDown);
        *entry = codes[0] & magnitudeBits;
        Raise(*entry, codes[1] & magnitudeBits);
        Raise(*entry, codes[8] & magnitudeBits);
        Raise(*entry, codes[9] & magnitudeBits);
    }
    if (childrenHaveEntries && 2 * row < halfHeight) {
        const uint8_t* below = descendantPlanes + TiledIndex(2 * row, 2 * col, entryTilesDown);
        Raise(*entry, below[0]);
        Raise(*entry, below[1]);
        Raise(*entry, below[8]);
        Raise(*entry, below[9]);
    }
}

#ifdef __SSE2__
// The children's part of eight entries down a column from `row`, a multiple of 8, at once: their
// children's entries are 16 rows of two columns, laid out as the codes are for
// OffspringCodeLevels.
static void RaiseEightByChildren(int32_t row, int32_t col) {
    const uint8_t* upper = descendantPlanes + TiledIndex(2 * row, 2 * col, entryTilesDown);
    const uint8_t* lower = descendantPlanes + TiledIndex(2 * row + 8, 2 * col, entryTilesDown);
    __m128i* entries =
        reinterpret_cast<__m128i*>(descendantPlanes + TiledIndex(row, col, entryTilesDown));
    __m128i children = LargestOfEachSquare(upper, lower, _mm_set1_epi8(-1));
    _mm_storel_epi64(entries, _mm_max_epu8(_mm_loadl_epi64(entries), children));
}
#endif

// Walks the columns and the rows of entries backwards. Where the sweep made the codes' part and a
// column's children have entries, the rows whose children have entries are raised eight at a
// time, in whole tiles, from the highest; the rows above them first and those below them last
// go one at a time, so that every child is done before its parent (in column 0, whose children
// are in columns 0 and 1, a tile from row 8 on has its children from row 16 on).
static void BuildEntries() {
    bool codeLevelsMade = CodeLevelsInSweep();
    for (int32_t col = halfWidth - 1; col >= 0; col--) {
        bool childrenHaveEntries = 2 * col < halfWidth;
        int32_t lowestBandRows = col < COL ? LIG : 0;
        if (codeLevelsMade && !childrenHaveEntries && lowestBandRows == 0) {
            continue;
        }
        int32_t tilesFrom = lowestBandRows;
        int32_t tilesTo = lowestBandRows;
#ifdef __SSE2__
        if (codeLevelsMade && childrenHaveEntries) {
            int32_t first = lowestBandRows > 8 || col != 0 ? lowestBandRows : 8;
            tilesFrom = (first + 7) / 8 * 8;
            tilesTo = halfHeight / 2 / 8 * 8; // 2 row < halfHeight below it
            if (tilesTo <= tilesFrom) {
                tilesFrom = tilesTo = lowestBandRows;
            }
        }
#endif
        for (int32_t row = halfHeight - 1; row >= tilesTo; row--) {
            WalkEntry(row, col, codeLevelsMade, childrenHaveEntries);
        }
#ifdef __SSE2__
        for (int32_t row = tilesTo - 8; row >= tilesFrom; row -= 8) {
            RaiseEightByChildren(row, col);
        }
#endif
        for (int32_t row = tilesFrom - 1; row >= lowestBandRows; row--) {
            WalkEntry(row, col, codeLevelsMade, childrenHaveEntries);
        }
        for (int32_t row = lowestBandRows - 1; row >= 0; row--) {
            descendantPlanes[TiledIndex(row, col, entryTilesDown)] = LowestBandEntry(row, col);
        }
    }
}

void BuildDescendantPlanes(int32_t floor) {
    planeFloor = floor;
    CodeImage(floor);
    BuildEntries();
}

// A wavelet pyramid's largest magnitude lies in its lowest band, as a rule: the floor it gives is
// taken for the sweep, which finds the largest of the whole image on the way, and only when that
// gives another first plane is the image coded again.
int32_t BuildFirstTables() {
    int32_t largest = 0;
    for (int32_t col = 0; col < COL; col++) {
        int32_t bits = LargestMagnitudeBits(coefficients + static_cast<size_t>(col) * height, LIG);
        largest = bits > largest ? bits : largest;
    }
    int32_t guess = PlaneOfLargest(largest);
    planeFloor = FirstPlaneFloor(guess);
    CodeImage(planeFloor);
    int32_t n = PlaneOfLargest(largestBits);
    if (n != guess) {
        BuildDescendantPlanes(FirstPlaneFloor(n));
    } else {
        BuildEntries();
    }
    return n;
}

// Thresholds 2^n are floats down to 2^-149; below, 2^n rounds to 0, which every set reaches.
// Plane n asks for the code n - planeFloor; the tables are made again, with the plane well
// inside their range, when a magnitude held at an end could have a plane on the wrong side.
// Where nothing was held low, every plane from the lowest magnitude's down finds the same
// points and sets significant, those with any magnitude that is not zero: level 2 serves them.
int32_t PlaneLevel(int32_t n) {
    if (n <= -150) {
        return 0;
    }
    int32_t level = n - planeFloor;
    if ((level < 3 && heldLow) || (level > 127 && heldHigh)) {
        BuildDescendantPlanes(n - 124);
        RefreshListLevels();
        level = 124;
    }
    return level < 2 ? 2 : level;
}

// The set below the offspring is the union of the offspring's sets of descendants; without
// grandchildren it is empty, and only the plane of threshold 0 finds it significant.
bool SSetB(uint32_t position, int32_t level) {
    uint32_t offspring[4];
    if (OffspringAt(offspring, position) == 0) {
        Fail("SSetB erreur\n");
    }
    return TypeBLevel(offspring) >= level;
}

// The lists hold only their live entries between passes, where the tables are made again.
void RefreshListLevels() {
    if (listLevels[LIP] != nullptr) {
        for (int32_t g = 0; g < listEnds[LIP]; g++) {
            uint8_t* slots = listLevels[LIP] + 4 * static_cast<size_t>(g);
            for (int32_t k = 0; k < 4; k++) {
                if (slots[k] != emptySlot) {
                    slots[k] = pointCodes[CodeIndex(SlotPosition(lists[LIP][g], k))];
                }
            }
        }
    }
    if (listLevels[LIS] != nullptr) {
        for (int32_t g = 0; g < listEnds[LIS]; g++) {
            uint32_t entry = lists[LIS][g];
            uint8_t* slots = listLevels[LIS] + 4 * static_cast<size_t>(g);
            for (int32_t k = 0; k < 4; k++) {
                uint32_t position = SlotPosition(entry & ~typeB, k);
                uint32_t offspring[4];
                if (slots[k] == emptySlot) {
                    continue;
                }
                if ((entry & typeB) == 0) {
                    slots[k] = DescendantLevel(position);
                } else if (OffspringAt(offspring, position) != 0) {
                    slots[k] = TypeBLevel(offspring);
                }
            }
        }
    }
}
