// The coefficients the decoder holds, as a whole block (for the tests and the coder's copy of
// them): each significant point at its rebuilt value (ReconstructedMagnitude), the rest zero.
#include "spiht.h"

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
