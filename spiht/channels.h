// The four channels the passes run over: each takes or gives one decision at a time, raw or
// through the arithmetic coder, and jumps to the engine's stop before the first decision its
// budget cannot hold. Coder and decoder apply the same rule, so both stop at the same place.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "range_coder.h"

// Writes each decision through the arithmetic coder. The budget is in bytes of stream: a
// decision is coded only while the first `budget` bytes are enough to decode it.
struct ArithmeticWriter {
    static constexpr bool coding = true;
    static constexpr bool notesChanges = false;
    RangeEncoder coder;
    int64_t budget = INT64_MAX;
    jmp_buf* stop = nullptr;
};

struct ArithmeticReader {
    static constexpr bool coding = false;
    static constexpr bool notesChanges = false;
    RangeDecoder decoder;
    int64_t budget = 0;
    jmp_buf* stop = nullptr;
};

// Writes each decision as one bit, the first in the low bit of each byte. The budget is in
// bits.
struct RawWriter {
    static constexpr bool coding = true;
    static constexpr bool notesChanges = false;
    std::vector<uint8_t> bytes;
    uint8_t pendingByte = 0;
    int64_t bitCount = 0;
    int64_t budget = INT64_MAX;
    jmp_buf* stop = nullptr;
};

struct RawReader {
    static constexpr bool coding = false;
    static constexpr bool notesChanges = false;
    const uint8_t* bytes = nullptr;
    int64_t bitCount = 0;
    int64_t budget = 0;
    jmp_buf* stop = nullptr;
};

// The readers of the search of a quality: they also note each change of the LSPs
// (Engine::changes), which the other readers spend no time on.
struct NotingArithmeticReader : ArithmeticReader {
    static constexpr bool notesChanges = true;
};
struct NotingRawReader : RawReader {
    static constexpr bool notesChanges = true;
};

inline int Decide(ArithmeticWriter* channel, BitModel* model, int bit) {
    if (kLookahead + channel->coder.shifts > channel->budget) {
        longjmp(*channel->stop, 1);
    }
    EncodeBit(&channel->coder, model, bit);
    return bit;
}

inline int Decide(ArithmeticReader* channel, BitModel* model, int) {
    if (kLookahead + channel->decoder.shifts > channel->budget) {
        longjmp(*channel->stop, 1);
    }
    return DecodeBit(&channel->decoder, model);
}

inline int Decide(RawWriter* channel, BitModel*, int bit) {
    if (channel->bitCount >= channel->budget) {
        longjmp(*channel->stop, 1);
    }
    if (bit != 0) {
        channel->pendingByte |= static_cast<uint8_t>(1u << (channel->bitCount & 7));
    }
    channel->bitCount++;
    if ((channel->bitCount & 7) == 0) {
        channel->bytes.push_back(channel->pendingByte);
        channel->pendingByte = 0;
    }
    return bit;
}

inline int Decide(RawReader* channel, BitModel*, int) {
    if (channel->bitCount >= channel->budget) {
        longjmp(*channel->stop, 1);
    }
    int64_t bit = channel->bitCount++;
    return (channel->bytes[bit >> 3] >> (bit & 7)) & 1;
}

// The bytes of stream that decode the next decision as well.
inline int64_t BytesToDecide(const ArithmeticReader& channel) {
    return kLookahead + channel.decoder.shifts;
}
inline int64_t BytesToDecide(const RawReader& channel) {
    return channel.bitCount / 8 + 1;
}

// The bytes of stream that decode every decision taken so far.
inline int64_t BytesSoFar(const ArithmeticWriter& channel) {
    return kLookahead + channel.coder.shifts;
}
inline int64_t BytesSoFar(const ArithmeticReader& channel) {
    return kLookahead + channel.decoder.shifts;
}
inline int64_t BytesSoFar(const RawWriter& channel) {
    return (channel.bitCount + 7) / 8;
}
inline int64_t BytesSoFar(const RawReader& channel) {
    return (channel.bitCount + 7) / 8;
}
