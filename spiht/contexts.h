// The contexts of the arithmetic coder: each decision is coded with a model chosen from what
// the decoder already knows at that point (the kind of decision, the subband, the significant
// neighbours, the tree around the point). Layout of one component class's kContextCount models
// (8 band classes):
//   significance in the LIP      0 .. 127  class x neighbours x parent x children  (version 1)
//   type-A set                 128 .. 191  class x neighbours x root significant
//   offspring in a type-A set  192 .. 383  class x neighbours x earlier siblings x parent
//                                                                                  (version 1)
//   type-B set                 384 .. 447  class x neighbours x root significant
//   sign                       448 .. 465  lowest band or not x horizontal x vertical signs
//   refinement                 466 .. 477  lowest band or not x refinements x neighbours
// Version 2 (the refinement contexts above, and):
//   significance in the LIP    480 .. 767  class x neighbour label x parent x children
//   offspring in a type-A set  768 .. 2207 class x neighbour label x order x parent
//   sign                      2208 .. 2243 orientation x horizontal x vertical signs
//   type-A set                2244 .. 2947 class x neighbours x root significant x group
//   type-B set                2948 .. 3267 class x neighbours x root significant x
//                                          significant offspring
//   refinement, lowest band   3268 .. 3282 refinements x where the neighbours' mean lies
// Version 1 counts the significant neighbours of a point, codes signs with the detail bands
// together and knows little of the tree around a set. Version 2 tells where the neighbours lie
// (NeighbourLabel); codes the signs of each orientation of bands apart, since neighbouring
// signs agree along the details of a band and disagree across them; gives each offspring of a
// significant set its place among the four and how many before it were significant (when none
// of the first three was, the fourth or the set below must be); gives each of the four type-A
// sets a significant type-B set splits into the same (one of them must be significant); and
// gives a type-B set the number of its root's significant offspring; and refines the lowest
// band's smooth values knowing on which side of the tested boundary the mean of their
// significant neighbours lies. Its models start from the odds measured on photographs
// (initial_models.cpp) rather than from even odds.
#pragma once

#include "spiht.h"
#include "trees.h"

enum {
    kLipContexts = 0,
    kTypeAContexts = 128,
    kOffspringContexts = 192,
    kTypeBContexts = 384,
    kSignContexts = 448,
    kRefinementContexts = 466,
    kLipLabelContexts = 480,
    kOffspringOrderContexts = 768,
    kOrientedSignContexts = 2208,
    kTypeAGroupContexts = 2244,
    kTypeBOffspringContexts = 2948,
    kLowestBandRefinementContexts = 3268,
};
static_assert(kLowestBandRefinementContexts + 3 * 5 == kContextCount,
              "kContextCount is the end of the last range");

// One of ten states for the k-th (0 to 3) of four decisions of a group, `earlier` of the k
// before it having been significant.
inline int OrderState(int k, int earlier) {
    static const int first[4] = {0, 1, 3, 6};
    return first[k] + (earlier < k ? earlier : k);
}

// 0 for the lowest band, then 1 for details across the columns only, 2 across the lines only,
// 3 across both (the diagonal bands).
inline int Orientation(const Engine& engine, int32_t row, int32_t col) {
    int rowLevel = engine.rowLevel[row];
    int columnLevel = engine.columnLevel[col];
    int level = rowLevel > columnLevel ? rowLevel : columnLevel;
    if (level == 0) {
        return 0;
    }
    return rowLevel == level ? (columnLevel == level ? 3 : 2) : 1;
}

// 0 the lowest band, 1 the finest level, 2 the next, and so on up to 7 for every coarser one.
inline int BandClass(const Engine& engine, int32_t row, int32_t col) {
    int level = engine.rowLevel[row] > engine.columnLevel[col] ? engine.rowLevel[row]
                                                               : engine.columnLevel[col];
    if (level == 0) {
        return 0;
    }
    int fromFinest = EXPOS - level;
    return fromFinest >= 6 ? 7 : fromFinest + 1;
}

// The significance of a point's 3 x 3 neighbourhood (bits as SignificanceMap::Neighbourhood
// gives them; the point itself is kCentre).
constexpr unsigned kCentre = 1u << 4;
inline unsigned SignificantAround(const SignificanceMap& flags, int32_t row, int32_t col) {
    return flags.Neighbourhood(flags.significant, flags.Index(row, col));
}

// The significant points among the eight neighbours of every neighbourhood, 3 for three or
// more, made at compile time (a count of bits is a library call on the baseline processor).
struct NeighbourCounts {
    uint8_t count[512];
    constexpr NeighbourCounts() : count() {
        for (unsigned around = 0; around < 512; around++) {
            int bits = 0;
            for (int k = 0; k < 9; k++) {
                bits += k != 4 && (around >> k & 1) != 0;
            }
            count[around] = static_cast<uint8_t>(bits > 3 ? 3 : bits);
        }
    }
};
inline constexpr NeighbourCounts kNeighbourCounts{};

inline int SignificantNeighbours(const SignificanceMap& flags, int32_t row, int32_t col) {
    return kNeighbourCounts.count[SignificantAround(flags, row, col)];
}

// The parent's place, the inverse of Offspring; false for a point of the lowest band.
inline bool Parent(int32_t row, int32_t col, int32_t* parentRow, int32_t* parentCol) {
    if (row < LIG && col < COL) {
        return false;
    }
    if (row < 2 * LIG && col < 2 * COL) {
        *parentRow = row < LIG ? (row & ~1) : ((row - LIG) & ~1) + 1;
        *parentCol = col < COL ? (col & ~1) : ((col - COL) & ~1) + 1;
        return true;
    }
    *parentRow = row / 2;
    *parentCol = col / 2;
    return true;
}

inline int IsSignificant(const SignificanceMap& flags, int32_t row, int32_t col) {
    return flags.Significant(flags.Index(row, col));
}

inline int ParentSignificant(const SignificanceMap& flags, int32_t row, int32_t col) {
    int32_t parentRow, parentCol;
    return Parent(row, col, &parentRow, &parentCol) ? IsSignificant(flags, parentRow, parentCol)
                                                    : 0;
}

// The first of a point's four offspring, which are it, the next column, the next line and the
// next of both; false for a point without offspring. Offspring's rule, inline for the passes.
inline bool FirstOffspring(int32_t row, int32_t col, int32_t* firstRow, int32_t* firstCol) {
    if (row < LIG && col < COL) {
        bool rowOdd = (row & 1) != 0;
        bool colOdd = (col & 1) != 0;
        *firstRow = rowOdd ? LIG + row - 1 : row;
        *firstCol = colOdd ? COL + col - 1 : col;
        return rowOdd || colOdd;
    }
    *firstRow = 2 * row;
    *firstCol = 2 * col;
    return row < halfHeight && col < halfWidth;
}

inline int SignificantOffspring(const SignificanceMap& flags, int32_t row, int32_t col) {
    int32_t firstRow, firstCol;
    if (!FirstOffspring(row, col, &firstRow, &firstCol)) {
        return 0;
    }
    return flags.CountSquare(flags.significant, flags.Index(firstRow, firstCol));
}

inline int AnyChildSignificant(const SignificanceMap& flags, int32_t row, int32_t col) {
    return SignificantOffspring(flags, row, col) > 0 ? 1 : 0;
}

// The significant neighbours of a point as one of nine labels, from h (the two in its line),
// v (the two in its column) and d (the four diagonal ones). In a band of details across the
// columns (high-pass along the lines only), h and v trade places, so that h is always the
// direction across the band's edges; in a diagonal band, d leads. Kinds of band: 0 diagonal,
// 1 across the columns, 2 any other.
constexpr int LabelOfNeighbourhood(int kind, unsigned around) {
    int v = static_cast<int>((around >> 3 & 1) + (around >> 5 & 1));
    int h = static_cast<int>((around >> 1 & 1) + (around >> 7 & 1));
    int d =
        static_cast<int>((around & 1) + (around >> 2 & 1) + (around >> 6 & 1) + (around >> 8 & 1));
    if (kind == 0) {
        int sides = h + v;
        if (d >= 3) {
            return 8;
        }
        if (d == 2) {
            return sides >= 1 ? 7 : 6;
        }
        if (d == 1) {
            return sides >= 2 ? 5 : (sides == 1 ? 4 : 3);
        }
        return sides >= 2 ? 2 : sides;
    }
    if (kind == 1) {
        int swap = h;
        h = v;
        v = swap;
    }
    if (h == 2) {
        return 8;
    }
    if (h == 1) {
        return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    }
    if (v >= 1) {
        return v == 2 ? 4 : 3;
    }
    return d >= 2 ? 2 : d;
}

// Every label, made at compile time: a context costs a look-up rather than the counting.
struct NeighbourLabels {
    uint8_t label[3][512];
    constexpr NeighbourLabels() : label() {
        for (int kind = 0; kind < 3; kind++) {
            for (unsigned around = 0; around < 512; around++) {
                label[kind][around] = static_cast<uint8_t>(LabelOfNeighbourhood(kind, around));
            }
        }
    }
};
inline constexpr NeighbourLabels kNeighbourLabels{};

// The kind of band of a point for its neighbour label.
inline int LabelKind(const Engine& engine, int32_t row, int32_t col) {
    int rowLevel = engine.rowLevel[row];
    int columnLevel = engine.columnLevel[col];
    int level = rowLevel > columnLevel ? rowLevel : columnLevel;
    bool highLines = level > 0 && rowLevel == level;
    bool highColumns = level > 0 && columnLevel == level;
    return highLines && highColumns ? 0 : (highColumns ? 1 : 2);
}

inline int NeighbourLabel(const Engine& engine, const SignificanceMap& flags, int32_t row,
                          int32_t col) {
    return kNeighbourLabels.label[LabelKind(engine, row, col)][SignificantAround(flags, row, col)];
}

inline int LipContext(const Engine& engine, const SignificanceMap& flags, int32_t row,
                      int32_t col) {
    if (engine.version >= 2) {
        int label = BandClass(engine, row, col) * 9 + NeighbourLabel(engine, flags, row, col);
        return kLipLabelContexts + (label * 2 + ParentSignificant(flags, row, col)) * 2 +
               AnyChildSignificant(flags, row, col);
    }
    int band = BandClass(engine, row, col);
    int neighbours = SignificantNeighbours(flags, row, col);
    return kLipContexts + ((band * 4 + neighbours) * 2 + ParentSignificant(flags, row, col)) * 2 +
           AnyChildSignificant(flags, row, col);
}

// `group` is 0 for a set that was in the LIS before the pass, otherwise 1 + the OrderState of
// the set among the four a type-B set has just split into.
inline int TypeAContext(const Engine& engine, const SignificanceMap& flags, int32_t row,
                        int32_t col, int group) {
    int band = BandClass(engine, row, col);
    unsigned around = SignificantAround(flags, row, col);
    int neighbours = kNeighbourCounts.count[around];
    int root = (around & kCentre) != 0 ? 1 : 0;
    if (engine.version >= 2) {
        return kTypeAGroupContexts + ((band * 4 + neighbours) * 2 + root) * 11 + group;
    }
    return kTypeAContexts + (band * 4 + neighbours) * 2 + root;
}

// The k-th offspring (0 to 3), `earlierSignificant` of the k before it having been significant,
// from its neighbourhood `around` (SignificanceMap::Neighbourhood), its band class and its label
// kind, which the four share.
inline int OffspringContext(const Engine& engine, unsigned around, int band, int kind, int k,
                            int earlierSignificant, int parentSignificant) {
    if (engine.version >= 2) {
        int label = band * 9 + kNeighbourLabels.label[kind][around];
        return kOffspringOrderContexts + (label * 10 + OrderState(k, earlierSignificant)) * 2 +
               parentSignificant;
    }
    int earlier = earlierSignificant > 2 ? 2 : earlierSignificant;
    int neighbours = kNeighbourCounts.count[around];
    return kOffspringContexts + ((band * 4 + neighbours) * 3 + earlier) * 2 + parentSignificant;
}

inline int TypeBContext(const Engine& engine, const SignificanceMap& flags, int32_t row,
                        int32_t col) {
    int band = BandClass(engine, row, col);
    unsigned around = SignificantAround(flags, row, col);
    int neighbours = kNeighbourCounts.count[around];
    int root = (band * 4 + neighbours) * 2 + ((around & kCentre) != 0 ? 1 : 0);
    if (engine.version >= 2) {
        return kTypeBOffspringContexts + root * 5 + SignificantOffspring(flags, row, col);
    }
    return kTypeBContexts + root;
}

// -1, 0 or +1 for bit `bit` of a neighbourhood: negative, not significant, positive.
inline int SignOf(unsigned significant, unsigned negative, int bit) {
    return (significant >> bit & 1) == 0 ? 0 : ((negative >> bit & 1) != 0 ? -1 : 1);
}

inline int Clamp1(int value) {
    return value > 1 ? 1 : (value < -1 ? -1 : value);
}

inline int SignContext(const Engine& engine, const SignificanceMap& flags, int32_t row,
                       int32_t col) {
    int64_t at = flags.Index(row, col);
    unsigned significant = flags.Neighbourhood(flags.significant, at);
    unsigned negative = flags.NearestSigns(at, significant);
    int vertical = SignOf(significant, negative, 3) + SignOf(significant, negative, 5);
    int horizontal = SignOf(significant, negative, 1) + SignOf(significant, negative, 7);
    if (engine.version >= 2) {
        return kOrientedSignContexts +
               (Orientation(engine, row, col) * 3 + Clamp1(horizontal) + 1) * 3 + Clamp1(vertical) +
               1;
    }
    int lowest = BandClass(engine, row, col) == 0 ? 1 : 0;
    return kSignContexts + (lowest * 3 + Clamp1(horizontal) + 1) * 3 + Clamp1(vertical) + 1;
}

inline int RefinementContext(const Engine& engine, const SignificanceMap& flags,
                             const SignificantPoint& point) {
    int32_t row = RowOf(point.position);
    int32_t col = ColOf(point.position);
    int lowest = BandClass(engine, row, col) == 0 ? 1 : 0;
    int refinements = point.refinements > 2 ? 2 : point.refinements;
    int neighbours = SignificantNeighbours(flags, row, col) > 0 ? 1 : 0;
    return kRefinementContexts + (lowest * 3 + refinements) * 2 + neighbours;
}
