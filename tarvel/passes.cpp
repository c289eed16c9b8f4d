// SPIHT coding passes: the first bit plane, the sorting passes over the LIP and the LIS, and
// the refinement pass over the LSP, one plane after the other until the budget stops them.
#include <climits>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform.h"
#include "tarvel.h"

float maxMagnitude;
bool foundInOwnPlane;

// Reconstruction of a point found significant: the centre of [seuil, 2 seuil) with its sign.
static inline float SignificantValue(bool positive, float seuil) {
    double centre = 1.5 * static_cast<double>(seuil);
    return static_cast<float>(positive ? centre : -centre);
}

// The value of a significant point, given that of a positive one, without a branch: the two
// values are opposite, the positive one's sign bit 0.
static inline float SignedValue(float positiveValue, uint32_t positive) {
    uint32_t bits;
    memcpy(&bits, &positiveValue, sizeof bits);
    bits |= (positive ^ 1u) << 31;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Magnitudes that are not NaN order as their bits do, taken as integers (an infinity included):
// the largest is found on the bits, which the compiler does many at a time. A NaN (bits above
// those of infinity) never counts.
int32_t LargestMagnitudeBits(const float* values, size_t count) {
    int32_t largest = 0;
    for (size_t i = 0; i < count; i++) {
        int32_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        bits &= 0x7fffffff;
        int32_t candidate = bits <= 0x7f800000 ? bits : 0;
        largest = candidate > largest ? candidate : largest;
    }
    return largest;
}

int32_t PlaneOfLargest(int32_t largestBits) {
    memcpy(&maxMagnitude, &largestBits, sizeof maxMagnitude);
    // No bit plane holds an infinity: the stream could only misrepresent it.
    if (std::isinf(maxMagnitude)) {
        Fail("coefficient infini\n");
    }
    // ln(0) is -inf, which no integer holds.
    if (maxMagnitude == 0) {
        return 0;
    }
    return static_cast<int32_t>(std::log(static_cast<double>(maxMagnitude)) / std::log(2.0));
}

int32_t InitialBitPlane() {
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    return PlaneOfLargest(LargestMagnitudeBits(coefficients, count));
}

// How many entries ahead the refinement pass asks for the codes and mantissas it will read: the
// LSP is walked in order, the points it names lie anywhere in the image. (The prefetches are
// written in the loop: a function holding only one counts as doing nothing, and its calls are
// dropped.) The distance is the fastest measured on the photos' pyramids.
static const int32_t lookAhead = 32;

// Each pass runs two ways. Far from the budget, a step cannot stop the run: it works on a copy
// of the coder's state in locals (Pass), which the compiler keeps in registers (the stores into
// the lists could be the counters themselves, as far as it knows, so it would read them again
// after each), emits its bits many at a time and decides without branches where it can. Near the
// budget, or whenever the fast way cannot be sure, the state goes back to the globals and the
// step runs one bit at a time through EmitBit, which stops the run at the exact bit with
// everything as that bit leaves it. Whole bytes reach the file before anything else is printed,
// so that a failed write is reported where it always was.
struct Pass {
    uint32_t* lsp;
    uint32_t* lip;
    uint32_t* lis;
    uint8_t* lipLevels;
    uint8_t* lisLevels;
    float* values;
    int32_t lspEnd; // the LSP's length and live count too: nothing leaves it
    int32_t lipEnd;
    int32_t lipLength;
    int32_t lipLive;
    int32_t lisEnd;
    int32_t lisLength;
    int32_t lisLive;
    uint64_t word; // bits not yet in the file, the oldest in bit 0
    int32_t bits;  // how many
    int32_t count; // bitCount
    // A step is fast while count is below fastCount: no budget stop can come within it, and the
    // file is open. No list can fill up (store.cpp), and the entries a step writes past a list's
    // end stay within its room (listSlack).
    int32_t fastCount;
};

// The most bits a step emits: a group of four type-A sets found significant, each with its four
// offspring, their signs and the set below them.
static const int32_t stepBits = 40;

static inline Pass Load() {
    Pass p;
    p.lsp = lists[LSP];
    p.lip = lists[LIP];
    p.lis = lists[LIS];
    p.lipLevels = listLevels[LIP];
    p.lisLevels = listLevels[LIS];
    p.values = reconstruction;
    p.lspEnd = listEnds[LSP];
    p.lipEnd = listEnds[LIP];
    p.lipLength = listLengths[LIP];
    p.lipLive = liveCounts[LIP];
    p.lisEnd = listEnds[LIS];
    p.lisLength = listLengths[LIS];
    p.lisLive = liveCounts[LIS];
    p.word = pendingByte;
    p.bits = pendingBits;
    p.count = bitCount;
    int64_t limit = static_cast<int64_t>(longueur) - stepBits;
    p.fastCount = bitFile == nullptr || limit < INT32_MIN ? INT32_MIN : static_cast<int32_t>(limit);
    return p;
}

// Whole bytes go to the file (a failed write ends the run); at most 7 bits stay.
static inline void PutBytes(Pass& p) {
    while (p.bits >= 8) {
        if (putc_unlocked(static_cast<int>(p.word & 0xff), bitFile) == EOF) {
            FailBitFileWrite();
        }
        p.word >>= 8;
        p.bits -= 8;
    }
}

static inline void Store(Pass& p) {
    PutBytes(p);
    listEnds[LSP] = p.lspEnd;
    listLengths[LSP] = p.lspEnd;
    liveCounts[LSP] = p.lspEnd;
    listEnds[LIP] = p.lipEnd;
    listLengths[LIP] = p.lipLength;
    liveCounts[LIP] = p.lipLive;
    listEnds[LIS] = p.lisEnd;
    listLengths[LIS] = p.lisLength;
    liveCounts[LIS] = p.lisLive;
    pendingByte = static_cast<uint8_t>(p.word);
    pendingBits = p.bits;
    bitCount = p.count;
}

// True when a step cannot reach the budget or open the file.
static inline bool Far(const Pass& p) {
    return p.count < p.fastCount;
}

// Appends `count` bits, the first in bit 0 of `value`. Fewer than 48 bits wait after
// PutSomeBytes, which the steps call before each point or set, and a set adds at most 10: the
// word never overflows.
static inline void Emit(Pass& p, uint32_t value, int32_t count) {
    p.word |= static_cast<uint64_t>(value) << p.bits;
    p.bits += count;
    p.count += count;
}

// Six whole bytes leave, the oldest first.
static inline void PutSixBytes(Pass& p) {
    for (int k = 0; k < 6; k++) {
        if (putc_unlocked(static_cast<int>(p.word >> (8 * k) & 0xff), bitFile) == EOF) {
            FailBitFileWrite();
        }
    }
    p.word >>= 48;
    p.bits -= 48;
}

// Appends `count` 0 bits, any number: six whole bytes leave at a time until fewer than 48 bits
// wait.
static inline void EmitZeros(Pass& p, int32_t count) {
    p.bits += count;
    p.count += count;
    while (p.bits >= 48) {
        PutSixBytes(p);
    }
}

// Six whole bytes leave once six or more wait, which leaves fewer than 16 bits.
static inline void PutSomeBytes(Pass& p) {
    if (p.bits >= 48) {
        PutSixBytes(p);
    }
}

// Appends a point found significant to the LSP with its value; where it is not, the slot past the
// end is written and left to the next append.
static inline void AppendSignificant(Pass& p, uint32_t position, bool significant, float value) {
    p.lsp[p.lspEnd] = position;
    p.values[p.lspEnd] = value;
    p.lspEnd += significant;
}

// The slot bytes beside the LIP and the LIS have room for 16 bytes past any end (listSlack
// groups of four): the two scans below read their last 16 bytes whole, whatever lies past `end`
// left out, rather than one at a time.
#ifdef __SSE2__
// The lanes of 16 bytes from the one at `i` that lie before `end`, as a mask of bits.
static inline unsigned LanesBefore(size_t i, size_t end) {
    return end - i >= 16 ? 0xffffu : (1u << (end - i)) - 1;
}
#endif

// The first entry from `i` on, before `end`, whose level, sign bit aside, reaches `level`, or
// `end`. The levels are at most 127, so that a level from 256 on is reached by none.
static inline size_t FirstReaching(const uint8_t* levels, size_t i, size_t end, int32_t level) {
    uint8_t least = static_cast<uint8_t>(level > 255 ? 255 : level);
#ifdef __SSE2__
    const __m128i magnitude = _mm_set1_epi8(static_cast<char>(magnitudeBits));
    const __m128i threshold = _mm_set1_epi8(static_cast<char>(least));
    for (; i < end; i += 16) {
        __m128i bytes =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)), magnitude);
        unsigned reaching = static_cast<unsigned>(_mm_movemask_epi8(
                                _mm_cmpeq_epi8(_mm_max_epu8(bytes, threshold), bytes))) &
                            LanesBefore(i, end);
        if (reaching != 0) {
            return i + static_cast<size_t>(__builtin_ctz(reaching));
        }
    }
#else
    for (; i < end; i++) {
        if ((levels[i] & magnitudeBits) >= least) {
            return i;
        }
    }
#endif
    return end;
}

// Moves the entries from `i` to `i + count` of a list and their levels, `levelBytes` an entry, to
// `kept` on.
static inline void CloseUp(uint32_t* entries, uint8_t* levels, int32_t kept, int32_t i,
                           int32_t count, int32_t levelBytes) {
    if (kept != i) {
        memmove(entries + kept, entries + i, static_cast<size_t>(count) * sizeof *entries);
        memmove(levels + static_cast<size_t>(kept) * levelBytes,
                levels + static_cast<size_t>(i) * levelBytes,
                static_cast<size_t>(count) * levelBytes);
    }
}

// How many of the slots from `begin` to `end` hold a point or set.
static inline int32_t FilledSlots(const uint8_t* slots, size_t begin, size_t end) {
    int32_t empty = 0;
#ifdef __SSE2__
    // The empty slots counted as bytes of 1, summed by the sums of absolute differences (the
    // processors the build targets have no instruction that counts bits).
    const __m128i emptyBytes = _mm_set1_epi8(static_cast<char>(emptySlot));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (size_t i = begin; i < end; i += 16) {
        size_t left = end - i < 16 ? end - i : 16;
        __m128i before = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(left)));
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + i));
        __m128i empties = _mm_and_si128(_mm_cmpeq_epi8(bytes, emptyBytes), before);
        __m128i sums = _mm_sad_epu8(_mm_and_si128(empties, one), _mm_setzero_si128());
        empty += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#else
    for (size_t i = begin; i < end; i++) {
        empty += slots[i] == emptySlot;
    }
#endif
    return static_cast<int32_t>(end - begin) - empty;
}

// Bit 7 of each byte of a word, gathered into bits 0 to 3 (the lowest byte's in bit 0): the
// product moves each to its own place of the top byte, with no carries between them.
static inline uint32_t ByteTops(uint32_t word) {
    return ((word >> 7) & 0x01010101u) * 0x01020408u >> 24;
}

// Bit 7 set in each byte of a word whose magnitude bits reach `least` (1 to 128): adding 128 less
// it, which no byte overflows, sets it.
static inline uint32_t BytesReaching(uint32_t word, int32_t least) {
    return ((word & 0x7f7f7f7fu) + static_cast<uint32_t>(128 - least) * 0x01010101u) & 0x80808080u;
}

// How many of the 4 low bits of `bits` are set, from a table of 16 counts packed in a word.
static inline int32_t BitsOfFour(uint32_t bits) {
    return static_cast<int32_t>(0x4332322132212110ull >> (4 * (bits & 15)) & 15);
}

// One LIP group, exactly: see SortLip.
static void SortLipGroup(int32_t g, int32_t& kept, float seuil, int32_t pointLevel) {
    uint32_t first = lists[LIP][g];
    uint8_t* slots = listLevels[LIP] + 4 * static_cast<size_t>(g);
    bool staying = false;
    for (int32_t k = 0; k < 4; k++) {
        uint8_t code = slots[k];
        if (code == emptySlot) {
            continue;
        }
        bool significant = (code & magnitudeBits) >= pointLevel;
        EmitBit(significant);
        if (!significant) {
            staying = true;
            continue;
        }
        bool positive = code < negativeCode;
        EmitBit(positive);
        AjouterPoint(LSP, SlotPosition(first, k), 2);
        reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        liveCounts[LIP]--;
        slots[k] = emptySlot;
    }
    if (staying) {
        lists[LIP][kept] = first;
        memmove(listLevels[LIP] + 4 * static_cast<size_t>(kept), slots, 4);
        kept++;
    }
}

// The run of groups from g on (before `end`) whose slots all stay below `level`, as long as the
// budget holds every bit of it (at most four a group): their 0 bits leave at once and the
// groups are closed up behind `kept`. False when the group at g starts no such run.
static inline bool SkipGroupsBelow(Pass& p, uint32_t* entries, uint8_t* levels, int32_t& g,
                                   int32_t end, int32_t& kept, int32_t level) {
    int32_t room = (p.fastCount - p.count) / 4;
    int32_t runEnd = end - g > room ? g + room : end;
    int32_t next = static_cast<int32_t>(
        FirstReaching(levels, 4 * static_cast<size_t>(g), 4 * static_cast<size_t>(runEnd), level) /
        4);
    if (next <= g) {
        return false;
    }
    EmitZeros(p, FilledSlots(levels, 4 * static_cast<size_t>(g), 4 * static_cast<size_t>(next)));
    CloseUp(entries, levels, kept, g, next - g, 4);
    kept += next - g;
    g = next;
    return true;
}

// Every live point is tested, group by group and in each group slot by slot; a significant one
// moves to the LSP with its sign. The groups that keep a point are closed up in their order;
// the pass appends nothing to the LIP. The codes are the levels beside the entries: the pass
// reads nothing else. The groups whose points are all found not significant, most of them, go
// by in runs, which cost one 0 bit a point.
static void SortLip(float seuil, int32_t pointLevel) {
    Pass p = Load();
    int32_t end = p.lipEnd;
    int32_t kept = 0;
    float positiveValue = SignificantValue(true, seuil);
    int32_t leastPoint = pointLevel > 128 ? 128 : pointLevel;
    for (int32_t g = 0; g < end;) {
        PutSomeBytes(p);
        if (!Far(p)) {
            Store(p);
            SortLipGroup(g, kept, seuil, pointLevel);
            p = Load();
            g++;
            continue;
        }
        if (SkipGroupsBelow(p, p.lip, p.lipLevels, g, end, kept, pointLevel)) {
            continue;
        }
        // At most 8 bits: a significant point and its sign in each slot. The four codes are
        // tested as the bytes of one word, without a branch: an empty slot's magnitude bits, 0,
        // reach no point level.
        uint32_t first = p.lip[g];
        uint32_t codes;
        memcpy(&codes, p.lipLevels + 4 * static_cast<size_t>(g), 4);
        uint32_t others = codes ^ 0x80808080u; // 0 in the bytes of empty slots
        uint32_t filled = ByteTops(((others & 0x7f7f7f7fu) + 0x7f7f7f7fu) | others);
        uint32_t reaching = BytesReaching(codes, leastPoint);
        uint32_t significance = ByteTops(reaching);
        uint32_t positives = ByteTops(reaching & ~codes);
        uint32_t bits = 0;
        int32_t count = 0;
        for (int32_t k = 0; k < 4; k++) {
            uint32_t significant = significance >> k & 1;
            uint32_t positive = positives >> k & 1;
            bits |= (significant | positive << 1) << count;
            count += static_cast<int32_t>((filled >> k & 1) + significant);
            AppendSignificant(p, SlotPosition(first, k), significant != 0,
                              SignedValue(positiveValue, positive));
        }
        Emit(p, bits, count);
        p.lipLive -= BitsOfFour(significance);
        // The significant ones' slots emptied; the group stays while it holds a point.
        uint32_t emptied = (reaching >> 7) * 0xffu;
        codes = (codes & ~emptied) | (emptied & 0x80808080u);
        p.lip[kept] = first;
        memcpy(p.lipLevels + 4 * static_cast<size_t>(kept), &codes, 4);
        kept += (filled & ~significance) != 0;
        g++;
    }
    p.lipEnd = kept;
    Store(p);
}

// The levels of four offspring's sets, in the offspring's order, from the tile of their entries:
// 0, 8, 1 and 9 from the first's, at `entries`.
static inline void SetLevelsOfTile(const uint8_t* entries, uint8_t* levels) {
    levels[0] = entries[0];
    levels[1] = entries[8];
    levels[2] = entries[1];
    levels[3] = entries[9];
}

// The levels of the four offspring's sets; 0 for offspring without offspring, which only a plane
// of threshold 0 tests, finding them significant whatever their level.
static inline void OffspringSetLevels(const uint32_t* offspring, uint8_t* levels) {
    if (!HasGrandchildrenAt(offspring)) {
        memset(levels, 0, 4);
        return;
    }
    SetLevelsOfTile(descendantPlanes + EntryIndex(offspring[0]), levels);
}

// The four offspring of a significant set enter the LIS as one group of type-A sets, coded later
// in the same pass.
static void SplitIntoOffspringSets(const uint32_t* offspring) {
    uint8_t levels[4];
    OffspringSetLevels(offspring, levels);
    AppendOffspringSets(offspring[0], levels);
}

// A type-A set found significant, in slot k of a group whose first slot is at `first`: each
// offspring is coded at once, then the set of the grandchildren and below is tested right away.
// The set itself is removed by the caller. The groups from `pass` on were appended in the pass.
static void CodeSignificantTypeA(uint32_t first, int32_t k, int32_t pass, float seuil,
                                 int32_t level) {
    uint32_t offspring[4];
    if (OffspringAt(offspring, SlotPosition(first, k)) == 0) {
        Fail("erreur algo\n");
    }
    int32_t pointLevel = PointLevel(level);
    for (int j = 0; j < 4; j++) {
        uint8_t code = pointCodes[CodeIndex(offspring[j])];
        if ((code & magnitudeBits) >= pointLevel) {
            EmitBit(1);
            // In the LSP before its sign bit, with the value 0 until then (the fast steps may
            // have written the slot).
            AjouterPoint(LSP, offspring[j], 2);
            reconstruction[listEnds[LSP] - 1] = 0;
            bool positive = code < negativeCode;
            EmitBit(positive);
            reconstruction[listEnds[LSP] - 1] = SignificantValue(positive, seuil);
        } else {
            EmitBit(0);
            AppendOffspringToLip(offspring[0], j, code);
        }
    }
    if (!HasGrandchildrenAt(offspring)) {
        return;
    }
    uint8_t below = GrandchildrenLevel(offspring);
    bool significant = below >= level;
    EmitBit(significant);
    if (significant) {
        SplitIntoOffspringSets(offspring);
    } else {
        // Tested once in this pass already: it waits, as type 5, for the next plane.
        AppendWaitingSet(first, k, below, pass);
    }
}

// One LIS group, exactly: see SortLis.
static void SortLisGroup(int32_t g, int32_t& kept, int32_t appended, float seuil, int32_t level) {
    uint32_t entry = lists[LIS][g];
    uint32_t first = entry & ~typeB;
    uint8_t* slots = listLevels[LIS] + 4 * static_cast<size_t>(g);
    bool staying = false;
    for (int32_t k = 0; k < 4; k++) {
        uint8_t setLevel = slots[k];
        if (setLevel == emptySlot) {
            continue;
        }
        bool significant = false;
        if ((entry & typeB) == 0) {
            significant = setLevel >= level;
            EmitBit(significant);
            if (significant) {
                CodeSignificantTypeA(first, k, appended, seuil, level);
            }
        } else if (g < appended) {
            uint32_t offspring[4];
            if (OffspringAt(offspring, SlotPosition(first, k)) == 0) {
                Fail("SSetB erreur\n");
            }
            significant = setLevel >= level;
            EmitBit(significant);
            if (significant) {
                SplitIntoOffspringSets(offspring);
            }
        }
        if (!significant) {
            staying = true;
            continue;
        }
        liveCounts[LIS]--;
        slots[k] = emptySlot;
    }
    if (staying) {
        lists[LIS][kept] = entry;
        memmove(listLevels[LIS] + 4 * static_cast<size_t>(kept), slots, 4);
        kept++;
    }
}

// The bits of the four offspring of a significant type-A set, for each way their significance
// (bit k for offspring k) and the signs of the significant ones (bit 4 + k, set for a positive
// one) fall: in bits 0 to 7 the bits in their order, 1 then the sign bit for a significant
// offspring, 0 for another; in bits 8 to 11 how many.
struct OffspringBitTable {
    uint16_t group[256];
};
static constexpr OffspringBitTable MakeOffspringBits() {
    OffspringBitTable table = {};
    for (int ways = 0; ways < 256; ways++) {
        int bits = 0;
        int count = 0;
        for (int k = 0; k < 4; k++) {
            bool significant = (ways >> k & 1) != 0;
            bool positive = (ways >> (4 + k) & 1) != 0;
            bits |= (significant ? 1 | (positive ? 2 : 0) : 0) << count;
            count += significant ? 2 : 1;
        }
        table.group[ways] = static_cast<uint16_t>(count << 8 | bits);
    }
    return table;
}
static constexpr OffspringBitTable offspringBits = MakeOffspringBits();

// A type-A set found significant, the fast way, in slot k of a group whose first slot is at
// `first`: the offspring's codes share a tile (0, 8, 1 and 9 from the first, in the offspring's
// order, at `tile`) and are tested as the bytes of one word. Their bits go out as one group; each
// significant one lands in the LSP by the count it moves, the others in one LIP group. Their
// sets' entries lie the same way at `entries`, nullptr where they have no offspring. The groups
// of the LIS from `pass` on were appended in the pass.
static inline void CodeSignificantTypeAFast(Pass& p, uint32_t first, int32_t k, int32_t pass,
                                            const uint32_t* offspring, const uint8_t* tile,
                                            const uint8_t* entries, int32_t level,
                                            float positiveValue) {
    int32_t pointLevel = PointLevel(level) > 128 ? 128 : PointLevel(level);
    uint32_t codes = static_cast<uint32_t>(tile[0]) | static_cast<uint32_t>(tile[8]) << 8 |
                     static_cast<uint32_t>(tile[1]) << 16 | static_cast<uint32_t>(tile[9]) << 24;
    uint32_t reaching = BytesReaching(codes, pointLevel);
    uint32_t significance = ByteTops(reaching);
    uint32_t positives = ByteTops(reaching & ~codes);
    uint32_t entry = offspringBits.group[significance | positives << 4];
    uint32_t group = entry & 0xff;
    int32_t groupBits = static_cast<int32_t>(entry >> 8);
    for (int j = 0; j < 4; j++) {
        bool significant = (significance >> j & 1) != 0;
        bool positive = (positives >> j & 1) != 0;
        AppendSignificant(p, offspring[j], significant, SignedValue(positiveValue, positive));
    }
    // The others enter the LIP as one group, the significant ones' slots empty. Each significant
    // offspring adds a sign bit to the four.
    int32_t staying = 8 - groupBits;
    uint32_t emptied = (reaching >> 7) * 0xffu; // all ones in the bytes of significant ones
    uint32_t slots = (codes & ~emptied) | (emptied & 0x80808080u);
    uint8_t* groupSlots = p.lipLevels + 4 * static_cast<size_t>(p.lipEnd);
    for (int j = 0; j < 4; j++) {
        groupSlots[j] = static_cast<uint8_t>(slots >> (8 * j));
    }
    p.lip[p.lipEnd] = offspring[0];
    p.lipEnd += staying > 0;
    p.lipLength += staying;
    p.lipLive += staying;
    if (entries != nullptr) {
        uint8_t levels[4];
        SetLevelsOfTile(entries, levels);
        uint8_t left = levels[0] > levels[1] ? levels[0] : levels[1];
        uint8_t right = levels[2] > levels[3] ? levels[2] : levels[3];
        uint8_t below = left > right ? left : right;
        bool significant = below >= level;
        group |= static_cast<uint32_t>(significant) << groupBits;
        groupBits++;
        if (significant) {
            // Split into the four offspring sets, one group.
            p.lis[p.lisEnd] = offspring[0];
            memcpy(p.lisLevels + 4 * static_cast<size_t>(p.lisEnd), levels, 4);
            p.lisEnd++;
            p.lisLength += 4;
            p.lisLive += 4;
        } else {
            // Waits as type 5 for the next plane, in the group its sibling before it opened.
            bool joins = p.lisEnd > pass && p.lis[p.lisEnd - 1] == (first | typeB);
            if (!joins) {
                p.lis[p.lisEnd] = first | typeB;
                memset(p.lisLevels + 4 * static_cast<size_t>(p.lisEnd), emptySlot, 4);
                p.lisEnd++;
            }
            p.lisLevels[4 * static_cast<size_t>(p.lisEnd - 1) + static_cast<size_t>(k)] = below;
            p.lisLength++;
            p.lisLive++;
        }
    }
    Emit(p, group, groupBits);
}

// How many groups ahead the sorting pass of the LIS asks for the tiles that coding a group it
// will find significant reads (its offspring's codes and their sets' entries).
static const int32_t lisLookAhead = 8;

// The length is read again at every step: the sets appended during the pass are coded in it.
// The groups from `appended` on were appended during the pass: among them, those of type B
// wait for the next plane. The groups that keep a set are closed up in their order, behind the
// one being read, so that the appends at the end never meet them. Before `appended`, the groups
// whose sets are all found not significant go by in runs, as in the LIP.
static void SortLis(float seuil, int32_t level) {
    Pass p = Load();
    int32_t appended = p.lisEnd;
    int32_t kept = 0;
    int32_t least = level < 1 ? 1 : level > 128 ? 128 : level;
    float positiveValue = SignificantValue(true, seuil);
    for (int32_t g = 0; g < p.lisEnd;) {
        PutSomeBytes(p);
        if (!Far(p)) {
            Store(p);
            SortLisGroup(g, kept, appended, seuil, level);
            p = Load();
            g++;
            continue;
        }
        uint32_t entry = p.lis[g];
        uint8_t* slots = p.lisLevels + 4 * static_cast<size_t>(g);
        if (g < appended) {
            if (SkipGroupsBelow(p, p.lis, p.lisLevels, g, appended, kept, level)) {
                continue;
            }
        } else if ((entry & typeB) != 0) {
            p.lis[kept] = entry;
            memmove(p.lisLevels + 4 * static_cast<size_t>(kept), slots, 4);
            kept++;
            g++;
            continue;
        }
        if (g + lisLookAhead < p.lisEnd) {
            // The tiles of slot 0's offspring, which hold those of the other slots' (see below),
            // asked for whether the group will be found significant or not: a guess would cost
            // more when wrong.
            uint32_t offspringAhead[4] = {};
            OffspringAt(offspringAhead, p.lis[g + lisLookAhead] & ~typeB);
            const uint8_t* codesAhead = pointCodes + CodeIndex(offspringAhead[0]);
            bool belowAhead =
                (RowOf(offspringAhead[0]) < halfHeight) & (ColOf(offspringAhead[0]) < halfWidth);
            __builtin_prefetch(codesAhead);
            __builtin_prefetch(descendantPlanes +
                               (EntryIndex(offspringAhead[0]) & -static_cast<size_t>(belowAhead)));
        }
        // The offspring of every slot from those of slot 0, found once: a group of the lowest
        // band has slot 0 alone, and elsewhere a point's offspring start at twice its position,
        // so that those of slot k lie twice its place further, in the same tile (the first slot's
        // row and column are even, slot 0's offspring start a 4 x 4 square of a tile), and
        // siblings have offspring all or none.
        uint32_t first = entry & ~typeB;
        uint32_t groupOffspring[4] = {};
        bool withOffspring = OffspringAt(groupOffspring, first) != 0;
        bool withGrandchildren = withOffspring & (RowOf(groupOffspring[0]) < halfHeight) &
                                 (ColOf(groupOffspring[0]) < halfWidth);
        const uint8_t* codeTile =
            withOffspring ? pointCodes + CodeIndex(groupOffspring[0]) : pointCodes;
        // The first entry of the table where there are no grandchildren, chosen without a branch.
        const uint8_t* entryTile = descendantPlanes + (EntryIndex(groupOffspring[0]) &
                                                       -static_cast<size_t>(withGrandchildren));
        // The sets found significant, bit k for slot k, and the others, found on the four levels
        // as one word: the loop goes from one significant set to the next, each set not
        // significant before it a 0 bit.
        uint32_t setLevels;
        memcpy(&setLevels, slots, 4);
        uint32_t others = setLevels ^ 0x80808080u; // 0 in the bytes of empty slots
        uint32_t filled = ByteTops(((others & 0x7f7f7f7fu) + 0x7f7f7f7fu) | others);
        uint32_t significance = level == 0 ? filled : ByteTops(BytesReaching(setLevels, least));
        uint32_t notSignificant = filled & ~significance;
        int32_t done = 0; // slots before it are coded
        for (uint32_t rest = significance; rest != 0; rest &= rest - 1) {
            int32_t k = __builtin_ctz(rest);
            PutSomeBytes(p);
            Emit(p, 0, BitsOfFour((notSignificant & ((1u << k) - 1)) >> done));
            done = k + 1;
            uint32_t step = (static_cast<uint32_t>(k) & 1) << (rowShift + 1) |
                            (static_cast<uint32_t>(k) >> 1) << 1;
            size_t tileStep = static_cast<size_t>((k & 1) << 4 | (k >> 1) << 1);
            uint32_t offspring[4];
            for (int j = 0; j < 4; j++) {
                offspring[j] = groupOffspring[j] + step;
            }
            if ((entry & typeB) == 0) {
                Emit(p, 1, 1);
                if (!withOffspring) {
                    Store(p);
                    Fail("erreur algo\n");
                }
                CodeSignificantTypeAFast(p, first, k, appended, offspring, codeTile + tileStep,
                                         withGrandchildren ? entryTile + tileStep : nullptr, level,
                                         positiveValue);
            } else {
                if (!withOffspring) {
                    Store(p);
                    Fail("SSetB erreur\n");
                }
                Emit(p, 1, 1);
                uint8_t levels[4] = {};
                if (withGrandchildren) {
                    SetLevelsOfTile(entryTile + tileStep, levels);
                }
                p.lis[p.lisEnd] = offspring[0];
                memcpy(p.lisLevels + 4 * static_cast<size_t>(p.lisEnd), levels, 4);
                p.lisEnd++;
                p.lisLength += 4;
                p.lisLive += 4;
            }
            p.lisLive--;
            slots[k] = emptySlot;
        }
        Emit(p, 0, BitsOfFour(notSignificant >> done));
        // Written where the next group kept goes in any case: this group's room at the furthest.
        p.lis[kept] = entry;
        memmove(p.lisLevels + 4 * static_cast<size_t>(kept), slots, 4);
        kept += notSignificant != 0;
        g++;
    }
    p.lisEnd = kept;
    Store(p);
}

// One LSP entry, exactly: see RefinementPass.
static void RefineEntry(int32_t i, float step) {
    float value = reconstruction[i];
    double s = value >= 0 ? 1.0 : -1.0;
    if (std::fabs(coefficients[ElementOf(lists[LSP][i])]) - std::fabs(value) >= 0) {
        EmitBit(1);
        value = static_cast<float>(value + s * step);
    } else {
        EmitBit(0);
        value = static_cast<float>(value - s * step);
    }
    reconstruction[i] = value;
}

// Points of the current plane only change type; older ones get one bit each, which moves the
// reconstruction half an interval up or down in magnitude. The bit says whether the magnitude
// reaches the reconstruction's: both are positive floats, which order as their bits do. The
// reconstruction's magnitude is a multiple of 2^n (it starts at 1.5 x 2^e for a point found in
// plane e and moves by 2^(m-1) in each plane m since, exactly, while it spans no more than the 24
// bits of a float), so the magnitude's bits below 2^n cannot change the answer: where its code
// gives its plane p exactly, normal (p from -126), and n is at least p - 8, the plane and the
// 8 bits of `mantissas` answer as the float would. Elsewhere the float is read again. Where
// every point was found in its own plane (foundInOwnPlane), a normal reconstruction lies in the
// magnitude's plane, and gives it without the code.
void RefinementPass(int32_t n) {
    float step = static_cast<float>(std::pow(2.0, n - 1));
    Pass p = Load();
    for (int32_t i = 0; i < firstNewPoint; i++) {
        if (i + lookAhead < firstNewPoint) {
            uint32_t ahead = p.lsp[i + lookAhead];
            if (!foundInOwnPlane) {
                __builtin_prefetch(pointCodes + CodeIndex(ahead));
            }
            __builtin_prefetch(mantissas + ElementOf(ahead));
        }
        PutSomeBytes(p);
        if (!Far(p)) {
            Store(p);
            RefineEntry(i, step);
            p = Load();
            continue;
        }
        uint32_t position = p.lsp[i];
        float value = p.values[i];
        uint32_t reconstructed;
        memcpy(&reconstructed, &value, sizeof reconstructed);
        reconstructed &= 0x7fffffffu;
        int32_t exponent = static_cast<int32_t>(reconstructed >> 23); // the plane, biased by 127
        bool up;
        if (foundInOwnPlane && exponent >= 1 && exponent <= 254 && n >= exponent - 127 - 8) {
            uint32_t magnitude = static_cast<uint32_t>(exponent) << 23 |
                                 static_cast<uint32_t>(mantissas[ElementOf(position)]) << 15;
            up = magnitude >= reconstructed;
        } else {
            int32_t code = pointCodes[CodeIndex(position)] & magnitudeBits;
            int32_t plane = code + planeFloor;
            if (code >= 3 && code <= 126 && plane >= -126 && n >= plane - 8) {
                uint32_t magnitude = static_cast<uint32_t>(plane + 127) << 23 |
                                     static_cast<uint32_t>(mantissas[ElementOf(position)]) << 15;
                up = magnitude >= reconstructed;
            } else {
                up = std::fabs(coefficients[ElementOf(position)]) - std::fabs(value) >= 0;
            }
        }
        // The step, a power of 2 or 0, is a float: their sum rounded once to a float is what
        // their sum in double rounds to, exact there unless the step lies more than 29 bits
        // below the value's last one, where both give the value.
        Emit(p, up, 1);
        uint32_t stepBits;
        memcpy(&stepBits, &step, sizeof stepBits);
        stepBits ^= static_cast<uint32_t>(up != (value >= 0)) << 31; // towards 0: -step
        float signedStep;
        memcpy(&signedStep, &stepBits, sizeof signedStep);
        p.values[i] = value + signedStep;
    }
    Store(p);
    firstNewPoint = listEnds[LSP];
}

void CodeSpiht() {
    int32_t n = BuildFirstTables();
    // The first plane lies below the largest magnitude's only where the logarithm rounds it
    // down: the points above it are then found in it, below their own planes.
    uint32_t largest;
    memcpy(&largest, &maxMagnitude, sizeof largest);
    foundInOwnPlane = largest < 0x00800000u || n >= static_cast<int32_t>(largest >> 23) - 127;
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            uint32_t position = PositionOf(row, col);
            AjouterPoint(LIP, position, 2, pointCodes[CodeIndex(position)]);
        }
    }
    for (int32_t row = 0; row < LIG; row++) {
        for (int32_t col = 0; col < COL; col++) {
            if (((row | col) & 1) != 0) { // the points of the lowest band that have offspring
                uint32_t position = PositionOf(row, col);
                AjouterPoint(LIS, position, typeA, DescendantLevel(position));
            }
        }
    }
    for (;;) {
        double threshold = std::pow(2.0, n);
        float seuil = static_cast<float>(threshold);
        fprintf(stderr, "n=%d seuil=%f\n", n, threshold);
        int32_t level = PlaneLevel(n);
        SortLip(seuil, PointLevel(level));
        SortLis(seuil, level);
        RefinementPass(n);
        n--;
    }
}
