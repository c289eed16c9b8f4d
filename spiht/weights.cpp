// The weights the coefficients are coded with: the norm of each subband's synthesis functions
// (so that a threshold stands for the same error in the picture in every subband), and the
// share of each colour component's error in the error of the three RGB channels.
#include <cmath>

#include "codec.h"
#include "trees.h"

namespace {

// The 1-D synthesis of a unit impulse placed in the low or the high band `depth` levels down,
// far from the borders: its energy, and the offset of its first sample from the impulse's
// place times 2^depth.
double SynthesisEnergy(Filter filter, int depth, bool high, long* reach = nullptr) {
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
    long first = -1;
    for (size_t i = 0; i < signal.size(); i++) {
        energy += signal[i] * signal[i];
        if (first < 0 && signal[i] != 0) {
            first = static_cast<long>(i);
        }
    }
    if (reach != nullptr) {
        *reach = first - ((length >> depth) / 2 << depth);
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

// For each level (0 the lowest band) and each line (or column) of the block: 1 when the
// synthesis of a coefficient there reaches no sample of the picture in that direction. A line
// at its own level is in the high band, below it in the low band, at that level's depth.
std::vector<uint8_t> OutsideTable(const std::vector<int8_t>& lineLevels, int lowest,
                                  long origin, Filter filter) {
    long count = static_cast<long>(lineLevels.size());
    std::vector<uint8_t> outside((EXPOS + 1) * count, 0);
    for (int level = 0; level <= EXPOS; level++) {
        int depth = level == 0 ? EXPOS : EXPOS - level + 1;
        long reach[2];
        SynthesisEnergy(filter, depth, false, &reach[0]);
        SynthesisEnergy(filter, depth, true, &reach[1]);
        for (long index = 0; index < count; index++) {
            if (lineLevels[index] > level) {
                continue; // not in this level's subbands: never asked
            }
            bool high = level != 0 && lineLevels[index] == level;
            long position = high ? index - (static_cast<long>(lowest) << (level - 1)) : index;
            outside[level * count + index] = (position << depth) + reach[high] >= origin;
        }
    }
    return outside;
}

} // namespace

// Entry (level * 4 + high lines * 2 + high columns); level 0 is the lowest band.
namespace {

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

} // namespace

namespace {

// Everything a point's weight is read from.
struct WeightMap {
    std::vector<float> table;
    bool dropOutside = false;
    std::vector<uint8_t> outsideLines, outsideColumns;
};

WeightMap MakeWeightMap(const Engine& engine, Filter filter, int component) {
    WeightMap map;
    map.table = WeightTable(engine, filter, component);
    // In arithmetic mode, a coefficient that only shapes the block's extension beyond the
    // picture is not coded at all: its weight is 0.
    map.dropOutside = engine.mode == ModeArithmetic;
    if (map.dropOutside) {
        map.outsideLines = OutsideTable(engine.rowLevel, LIG, engine.originLines, filter);
        map.outsideColumns = OutsideTable(engine.columnLevel, COL, engine.originColumns, filter);
    }
    return map;
}

inline float WeightAt(const Engine& engine, const WeightMap& map, long row, long col) {
    int rowLevel = engine.rowLevel[row];
    int columnLevel = engine.columnLevel[col];
    int level = rowLevel > columnLevel ? rowLevel : columnLevel;
    if (map.dropOutside && (map.outsideLines[level * static_cast<long>(height) + row] != 0 ||
                            map.outsideColumns[level * static_cast<long>(width) + col] != 0)) {
        return 0;
    }
    int kind = level == 0 ? 0 : (rowLevel == level ? 2 : 0) + (columnLevel == level ? 1 : 0);
    return map.table[level * 4 + kind];
}

} // namespace

void ApplyWeights(const Engine& engine, Filter filter, int component, float* block) {
    WeightMap map = MakeWeightMap(engine, filter, component);
    for (long col = 0; col < width; col++) {
        float* column = block + col * static_cast<long>(height);
        for (long row = 0; row < height; row++) {
            column[row] *= WeightAt(engine, map, row, col);
        }
    }
}

void RemoveWeights(const Engine& engine, Filter filter, int component, float* block) {
    WeightMap map = MakeWeightMap(engine, filter, component);
    for (const SignificantPoint& point : engine.component[component].LSP) {
        float weight = WeightAt(engine, map, RowOf(point.position), ColOf(point.position));
        float& value = block[ElementOf(point.position)];
        value = weight == 0 ? 0 : value / weight;
    }
}

void RebuildUnweighted(const Engine& engine, Filter filter, int component, float* block) {
    WeightMap map = MakeWeightMap(engine, filter, component);
    for (const SignificantPoint& point : engine.component[component].LSP) {
        float magnitude = ReconstructedMagnitude(point);
        float value = point.negative ? -magnitude : magnitude;
        float weight = WeightAt(engine, map, RowOf(point.position), ColOf(point.position));
        block[ElementOf(point.position)] = weight == 0 ? 0 : value / weight;
    }
}
