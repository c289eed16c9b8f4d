// The weights the coefficients are coded with: the norm of each subband's synthesis functions
// (so that a threshold stands for the same error in the picture in every subband), and the
// share of each colour component's error in the error of the three RGB channels.
#include <cmath>

#include "codec.h"
#include "trees.h"

namespace {

// Energy of the 1-D synthesis of a unit impulse placed in the low or the high band `depth`
// levels down, far from the borders.
double SynthesisEnergy(Filter filter, int depth, bool high) {
    long length = 64L << depth;
    long half = length >> depth;
    std::vector<double> low(half, 0.0), detail(half, 0.0);
    (high ? detail : low)[half / 2] = 1;
    std::vector<double> signal;
    for (int level = depth; level >= 1; level--) {
        LiftSynthesis(low.data(), detail.data(), half, 1, filter);
        signal.assign(2 * half, 0.0);
        for (long i = 0; i < half; i++) {
            signal[2 * i] = low[i];
            signal[2 * i + 1] = detail[i];
        }
        half *= 2;
        low = signal;
        detail.assign(half, 0.0);
    }
    double energy = 0;
    for (double value : signal) {
        energy += value * value;
    }
    return energy;
}

// RGB from YCbCr: R = Y + 1.402 Cr, G = Y - 0.344136 Cb - 0.714136 Cr, B = Y + 1.772 Cb. An
// error e in a component becomes these errors in R, G and B; against luma's 3 e^2 in all.
double ComponentGain(int components, int component) {
    if (components == 1 || component == 0) {
        return 1;
    }
    double squares = component == 1 ? 0.344136 * 0.344136 + 1.772 * 1.772
                                    : 1.402 * 1.402 + 0.714136 * 0.714136;
    return std::sqrt(squares / 3);
}

} // namespace

// Entry (level * 4 + high lines * 2 + high columns); level 0 is the lowest band.
std::vector<float> WeightTable(const Engine& engine, Filter filter, int component) {
    int levels = EXPOS;
    std::vector<float> table((levels + 1) * 4, 1.0f);
    double gain = ComponentGain(engine.components, component);
    for (int level = 0; level <= levels; level++) {
        for (int kind = 0; kind < 4; kind++) {
            double weight = 1;
            if (engine.mode == ModeArithmetic) {
                int depth = level == 0 ? levels : levels - level + 1;
                bool highLines = level != 0 && (kind & 2) != 0;
                bool highColumns = level != 0 && (kind & 1) != 0;
                weight = std::sqrt(SynthesisEnergy(filter, depth, highLines) *
                                   SynthesisEnergy(filter, depth, highColumns));
            }
            table[level * 4 + kind] = static_cast<float>(weight * gain);
        }
    }
    return table;
}

float PointWeight(const Engine& engine, const std::vector<float>& table, int32_t row,
                  int32_t col) {
    int rowLevel = engine.rowLevel[row];
    int columnLevel = engine.columnLevel[col];
    int level = rowLevel > columnLevel ? rowLevel : columnLevel;
    int kind = level == 0 ? 0 : (rowLevel == level ? 2 : 0) + (columnLevel == level ? 1 : 0);
    return table[level * 4 + kind];
}
