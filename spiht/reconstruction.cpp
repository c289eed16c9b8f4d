// The values the decoder rebuilds: a significant coefficient of a detail band sits a little
// below the middle of the interval its bits leave, since its magnitudes grow rarer as they grow.
#include <cmath>

#include "spiht.h"
#include "trees.h"

// The lowest band's magnitudes are spread about evenly: its points sit in the middle.
float ReconstructedMagnitude(const SignificantPoint& point) {
    int widthPlane = point.plane - point.refinements;
    double width = std::ldexp(1.0, widthPlane);
    bool lowestBand = RowOf(point.position) < LIG && ColOf(point.position) < COL;
    double share =
        lowestBand ? 0.5 : 0.5 - std::ldexp(0.125, -static_cast<int>(point.refinements));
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
