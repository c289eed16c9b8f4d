// The values the decoder rebuilds: a significant coefficient of a detail band sits a little
// below the middle of the interval its bits leave, since its magnitudes grow rarer as they grow.
#include <cmath>
#include <cstring>

#include "spiht.h"
#include "trees.h"

namespace {

// 2^exponent, for the exponents of the planes (far inside a double's range), without a call.
inline double PowerOfTwo(int exponent) {
    uint64_t bits = static_cast<uint64_t>(exponent + 1023) << 52;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// The lowest band's magnitudes are spread about evenly: its points sit in the middle.
float ReconstructedMagnitude(const SignificantPoint& point) {
    int widthPlane = point.plane - point.refinements;
    double width = PowerOfTwo(widthPlane);
    bool lowestBand = RowOf(point.position) < LIG && ColOf(point.position) < COL;
    double share = lowestBand ? 0.5 : 0.5 - PowerOfTwo(-3 - static_cast<int>(point.refinements));
    return static_cast<float>(point.low + share * width);
}

void ReconstructComponent(const Engine& engine, int component, float* block) {
    const Component& source = engine.component[component];
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    for (size_t i = 0; i < count; i++) {
        block[i] = 0;
    }
    for (const SignificantPoint& point : source.LSP) {
        float magnitude = ReconstructedMagnitude(point);
        block[ElementOf(point.position)] = point.negative ? -magnitude : magnitude;
    }
}
