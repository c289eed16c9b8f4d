// The adaptive binary arithmetic coder: a range coder over 32 bits whose probabilities adapt
// to what each context has seen, and the rule that says which decisions a prefix decodes.
#pragma once

#include <cstdint>
#include <vector>

// One context's estimate of how likely a 0 is, in 1/65536. The estimate starts at even odds
// and moves towards each bit by 1/(seen + 3): at first it is the count of each value plus one
// over the total (a quick start), later its speed settles at 1/(kSettledCount + 3) so that it
// keeps following a statistic that drifts from plane to plane.
struct BitModel {
    uint16_t zero = 32768;
    uint16_t seen = 0;
};

constexpr int kSettledCount = 125;

// 65536 / (seen + 3) for every count, made at compile time.
struct ModelRates {
    uint32_t rate[kSettledCount + 1];
    constexpr ModelRates() : rate() {
        for (int seen = 0; seen <= kSettledCount; seen++) {
            rate[seen] = 65536u / static_cast<uint32_t>(seen + 3);
        }
    }
};
inline constexpr ModelRates kModelRates{};

inline void UpdateModel(BitModel* model, int bit) {
    int32_t target = bit ? 0 : 65535;
    int32_t zero = model->zero;
    zero += static_cast<int32_t>((static_cast<int64_t>(target - zero) * kModelRates.rate[model->seen]) >> 16);
    // Neither value may become impossible: a range of width 0 cannot be coded.
    if (zero < 64) {
        zero = 64;
    } else if (zero > 65472) {
        zero = 65472;
    }
    model->zero = static_cast<uint16_t>(zero);
    if (model->seen < kSettledCount) {
        model->seen++;
    }
}

// The decoder holds kLookahead bytes of the stream in its code register before the first
// decision and takes one more at every shift. A decision is decoded exactly from the first N
// bytes when the bytes it sees are all among them: kLookahead + shifts <= N. Coder and decoder
// shift at the same moments, so both know, before each decision, whether N bytes decide it.
constexpr int64_t kLookahead = 4;

struct RangeEncoder {
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint8_t cache = 0;
    uint64_t cacheSize = 1;
    int64_t shifts = 0;
    bool leadingByte = true; // the first byte out is always 0 and is never stored
    std::vector<uint8_t> bytes;
};

struct RangeDecoder {
    uint32_t code = 0;
    uint32_t range = 0xFFFFFFFFu;
    int64_t shifts = 0;
    const uint8_t* bytes = nullptr;
    int64_t length = 0; // bytes available; beyond them the register takes zeros
    int64_t next = 0;
};

inline void ShiftLow(RangeEncoder* coder) {
    if (static_cast<uint32_t>(coder->low) < 0xFF000000u || (coder->low >> 32) != 0) {
        uint8_t carry = static_cast<uint8_t>(coder->low >> 32);
        uint8_t pending = coder->cache;
        do {
            if (coder->leadingByte) {
                coder->leadingByte = false;
            } else {
                coder->bytes.push_back(static_cast<uint8_t>(pending + carry));
            }
            pending = 0xFF;
        } while (--coder->cacheSize != 0);
        coder->cache = static_cast<uint8_t>(coder->low >> 24);
    }
    coder->cacheSize++;
    coder->low = (coder->low & 0x00FFFFFFu) << 8;
}

inline void EncodeBit(RangeEncoder* coder, BitModel* model, int bit) {
    uint32_t bound = (coder->range >> 16) * model->zero;
    if (bit == 0) {
        coder->range = bound;
    } else {
        coder->low += bound;
        coder->range -= bound;
    }
    UpdateModel(model, bit);
    while (coder->range < (1u << 24)) {
        coder->range <<= 8;
        coder->shifts++;
        ShiftLow(coder);
    }
}

// Writes out what the coder still holds: afterwards `bytes` decodes every decision coded.
inline void FlushEncoder(RangeEncoder* coder) {
    for (int i = 0; i < 5; i++) {
        ShiftLow(coder);
    }
}

inline uint8_t NextByte(RangeDecoder* decoder) {
    return decoder->next < decoder->length ? decoder->bytes[decoder->next++] : 0;
}

inline void StartDecoder(RangeDecoder* decoder, const uint8_t* bytes, int64_t length) {
    *decoder = RangeDecoder{};
    decoder->bytes = bytes;
    decoder->length = length;
    for (int i = 0; i < kLookahead; i++) {
        decoder->code = (decoder->code << 8) | NextByte(decoder);
    }
}

inline int DecodeBit(RangeDecoder* decoder, BitModel* model) {
    uint32_t bound = (decoder->range >> 16) * model->zero;
    int bit;
    if (decoder->code < bound) {
        decoder->range = bound;
        bit = 0;
    } else {
        decoder->code -= bound;
        decoder->range -= bound;
        bit = 1;
    }
    UpdateModel(model, bit);
    while (decoder->range < (1u << 24)) {
        decoder->range <<= 8;
        decoder->shifts++;
        decoder->code = (decoder->code << 8) | NextByte(decoder);
    }
    return bit;
}
