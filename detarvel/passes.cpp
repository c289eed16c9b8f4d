// Decoding passes: the sorting passes over the LIP and the LIS and the refinement pass over the
// LSP, plane after plane, each taking from the stream the bit the coder emitted at that place.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "detarvel.h"

// Reconstruction of a point found significant: the centre of [seuil, 2 seuil) with its sign.
static inline float SignificantValue(int positive, float seuil) {
    double centre = 1.5 * static_cast<double>(seuil);
    return static_cast<float>(positive ? centre : -centre);
}

// The same from the value of a positive one, without a branch: the two values are opposite, the
// positive one's sign bit 0.
static inline float SignedValue(float positiveValue, uint32_t positive) {
    uint32_t bits;
    memcpy(&bits, &positiveValue, sizeof bits);
    bits |= (positive ^ 1u) << 31;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Appends a point to the LSP with its value when `significant` is 1; otherwise writes the slot
// past the end, which the next append writes again. The caller has made sure the LSP has room.
static inline void AppendIfSignificant(uint32_t position, float value, uint32_t significant) {
    int32_t k = listEnds[LSP];
    lists[LSP][k] = position;
    reconstruction[k] = value;
    listEnds[LSP] = k + static_cast<int32_t>(significant);
    listLengths[LSP] += static_cast<int32_t>(significant);
    liveCounts[LSP] += static_cast<int32_t>(significant);
}

// How many of the next bits are 0, up to `most`, among those that can be read at once without a
// stop (BitsAhead): that many entries in a row are found not significant, one bit each.
static inline int32_t ZerosAhead(int32_t most) {
    int64_t readable = bitLimit - static_cast<int64_t>(bitCount) - 1;
    readable = readable < bitsLeft - 1 ? readable : bitsLeft - 1;
    int32_t zeros = currentBits == 0 ? 64 : __builtin_ctzll(currentBits);
    zeros = zeros < readable ? zeros : static_cast<int32_t>(readable);
    return zeros < most ? zeros : most;
}

// Moves `count` entries of a list from `i` to `kept` on (not after `i`).
static inline void CloseUp(uint32_t* entries, int32_t kept, int32_t i, int32_t count) {
    if (kept != i) {
        memmove(entries + kept, entries + i, static_cast<size_t>(count) * sizeof *entries);
    }
}

// The `zeros` entries from `i` on, found not significant by as many 0 bits: the bits are
// taken, the entries closed up behind `kept`, and `i` left on the last of them.
static inline void PassOverZeros(uint32_t* entries, int32_t& kept, int32_t& i, int32_t zeros) {
    SkipBits(zeros);
    CloseUp(entries, kept, i, zeros);
    kept += zeros;
    i += zeros - 1;
}

// A significant point moves to the LSP with the sign that follows its bit; the points that stay
// are closed up in their order. The points found not significant go by in runs, as many as the
// 0 bits ahead; where both bits of a point are at hand and no stop can come, it goes without a
// branch on its bits.
static void SortLip(float seuil) {
    uint32_t* lip = lists[LIP];
    int32_t end = listEnds[LIP];
    int32_t kept = 0;
    float positiveValue = SignificantValue(1, seuil);
    for (int32_t i = 0; i < end; i++) {
        int32_t zeros = ZerosAhead(end - i);
        if (zeros > 1) {
            PassOverZeros(lip, kept, i, zeros);
            continue;
        }
        uint32_t position = lip[i];
        if (BitsAhead(2) && listLengths[LSP] < listCapacity) {
            uint32_t bits = PeekBits();
            uint32_t significant = bits & 1;
            SkipBits(1 + static_cast<int32_t>(significant));
            lip[kept] = position;
            kept += static_cast<int32_t>(significant ^ 1);
            AppendIfSignificant(position, SignedValue(positiveValue, bits >> 1 & 1), significant);
            liveCounts[LIP] -= static_cast<int32_t>(significant);
            continue;
        }
        if (ReadBit() == 0) {
            lip[kept++] = position;
            continue;
        }
        int positive = ReadBit();
        AjouterPoint(LSP, position, 2);
        reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        liveCounts[LIP]--;
    }
    listEnds[LIP] = kept;
}

// The four offspring of a significant set enter the LIS as type-A sets, decoded later in the
// same pass.
static void SplitIntoOffspringSets(const uint32_t* offspring) {
    for (int k = 0; k < 4; k++) {
        AjouterPoint(LIS, offspring[k], typeA);
    }
}

// How the bits of the four offspring of a significant type-A set read, for each way the next 8
// bits fall: in bits 0 to 3, how many they take (1 for an offspring not significant, 2 with its
// sign for a significant one); in bits 4 to 7, which offspring are significant (bit 4 + k for
// offspring k); in bits 8 to 11, which of those are positive.
struct OffspringReadTable {
    uint16_t ways[256];
};
static constexpr OffspringReadTable MakeOffspringReads() {
    OffspringReadTable table = {};
    for (int bits = 0; bits < 256; bits++) {
        int taken = 0;
        int significance = 0;
        int positives = 0;
        for (int k = 0; k < 4; k++) {
            int significant = bits >> taken & 1;
            taken++;
            if (significant != 0) {
                significance |= 1 << k;
                positives |= (bits >> taken & 1) << k;
                taken++;
            }
        }
        table.ways[bits] = static_cast<uint16_t>(taken | significance << 4 | positives << 8);
    }
    return table;
}
static constexpr OffspringReadTable offspringReads = MakeOffspringReads();

// A type-A set found significant: a bit for each offspring (and its sign when it is
// significant), then, when there are grandchildren, the bit of the set below the offspring.
// The entry itself is removed by the caller. Where the 9 bits at most are at hand, no stop can
// come and every list has room, they are read at once and the offspring go without a branch.
static void DecodeSignificantTypeA(uint32_t position, float seuil) {
    uint32_t offspring[4];
    if (OffspringAt(offspring, position) == 0) {
        Fail("erreur algo\n");
    }
    if (BitsAhead(9) && listLengths[LSP] <= listCapacity - 4 &&
        listLengths[LIP] <= listCapacity - 4 && listLengths[LIS] <= listCapacity - 4) {
        uint32_t bits = PeekBits();
        uint32_t way = offspringReads.ways[bits & 0xff];
        int32_t taken = static_cast<int32_t>(way & 15);
        float positiveValue = SignificantValue(1, seuil);
        for (int k = 0; k < 4; k++) {
            uint32_t significant = way >> (4 + k) & 1;
            AppendIfSignificant(offspring[k], SignedValue(positiveValue, way >> (8 + k) & 1),
                                significant);
            int32_t j = listEnds[LIP];
            lists[LIP][j] = offspring[k];
            listEnds[LIP] = j + static_cast<int32_t>(significant ^ 1);
            listLengths[LIP] += static_cast<int32_t>(significant ^ 1);
            liveCounts[LIP] += static_cast<int32_t>(significant ^ 1);
        }
        if (HasGrandchildrenAt(offspring)) {
            // Split into the four offspring sets, or wait as type 5 for the next plane.
            uint32_t split = bits >> taken & 1;
            taken++;
            int32_t j = listEnds[LIS];
            lists[LIS][j] = split != 0 ? offspring[0] : position | typeB;
            for (int k = 1; k < 4; k++) {
                lists[LIS][j + k] = offspring[k];
            }
            int32_t added = split != 0 ? 4 : 1;
            listEnds[LIS] = j + added;
            listLengths[LIS] += added;
            liveCounts[LIS] += added;
        }
        SkipBits(taken);
        return;
    }
    for (int k = 0; k < 4; k++) {
        if (ReadBit() != 0) {
            // In the LSP before its sign bit, with the value 0, as the coder has it (the fast
            // steps may have written the slot).
            AjouterPoint(LSP, offspring[k], 2);
            reconstruction[listEnds[LSP] - 1] = 0;
            int positive = ReadBit();
            reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        } else {
            AjouterPoint(LIP, offspring[k], 2);
        }
    }
    if (!HasGrandchildrenAt(offspring)) {
        return;
    }
    if (ReadBit() != 0) {
        SplitIntoOffspringSets(offspring);
    } else {
        // Tested once in this pass already: it waits, as type 5, for the next plane.
        AjouterPoint(LIS, position, typeBWaiting);
    }
}

// The length is read again at every step: the sets appended during the pass are decoded in it.
// The type-B entries appended during the pass (from `appended` on) wait for the next plane.
// The entries that stay are closed up behind the one being read. Before `appended`, every entry
// takes a bit, 0 when it is not significant: those go by in runs, as many as the 0 bits ahead.
static void SortLis(float seuil) {
    uint32_t* lis = lists[LIS];
    int32_t appended = listEnds[LIS];
    int32_t kept = 0;
    for (int32_t i = 0; i < listEnds[LIS]; i++) {
        if (i < appended) {
            int32_t zeros = ZerosAhead(appended - i);
            if (zeros > 0) {
                PassOverZeros(lis, kept, i, zeros);
                continue;
            }
        }
        uint32_t entry = lis[i];
        uint32_t position = entry & ~typeB;
        if ((entry & typeB) == 0) {
            if (ReadBit() == 0) {
                lis[kept++] = entry;
                continue;
            }
            DecodeSignificantTypeA(position, seuil);
        } else {
            if (i >= appended || ReadBit() == 0) {
                lis[kept++] = entry;
                continue;
            }
            uint32_t offspring[4];
            if (OffspringAt(offspring, position) == 0) {
                Fail("erreur algo\n");
            }
            SplitIntoOffspringSets(offspring);
        }
        liveCounts[LIS]--;
    }
    listEnds[LIS] = kept;
}

// Points of the current plane only become old; older ones take one bit each, which moves the
// reconstruction half an interval up (1) or down (0) in magnitude.
static void RefinementPass(int32_t n) {
    float step = static_cast<float>(std::pow(2.0, n - 1));
    uint32_t stepBits;
    memcpy(&stepBits, &step, sizeof stepBits);
    for (int32_t i = 0; i < firstNewPoint; i++) {
        if (BitsAhead(1)) {
            // The step, a power of 2 or 0, is a float: their sum rounded once to a float is what
            // their sum in double rounds to, exact there unless the step lies more than 29 bits
            // below the value's last one, where both give the value. Its sign is set by bit.
            uint32_t up = PeekBits() & 1;
            SkipBits(1);
            float value = reconstruction[i];
            uint32_t signedBits = stepBits ^ static_cast<uint32_t>(up != (value >= 0)) << 31;
            float signedStep;
            memcpy(&signedStep, &signedBits, sizeof signedStep);
            reconstruction[i] = value + signedStep;
            continue;
        }
        float value = reconstruction[i];
        double s = value >= 0 ? 1.0 : -1.0;
        if (ReadBit() != 0) {
            value = static_cast<float>(value + s * step);
        } else {
            value = static_cast<float>(value - s * step);
        }
        reconstruction[i] = value;
    }
    firstNewPoint = listEnds[LSP];
}

// Every plane reads at least one bit for each lowest-band point (a significance bit while it
// is in the LIP, a refinement bit once it is in the LSP), so the bits always run out.
void DecodeSpiht() {
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            AjouterPoint(LIP, PositionOf(row, col), 2);
        }
    }
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            if (((row | col) & 1) != 0) { // the points of the lowest band that have offspring
                AjouterPoint(LIS, PositionOf(row, col), typeA);
            }
        }
    }
    for (int32_t n = firstPlane;; n--) {
        double threshold = std::pow(2.0, n);
        float seuil = static_cast<float>(threshold);
        fprintf(stderr, "n=%d seuil=%f\n", n, threshold);
        SortLip(seuil);
        SortLis(seuil);
        RefinementPass(n);
    }
}
