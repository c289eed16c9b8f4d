// The engine's set-up: the tree geometry and level tables, the starting lists, the first plane
// and the coder's table of descendant maxima.
#include <cmath>

#include "spiht.h"
#include "trees.h"

namespace {

// Level of a line (or column) index: 0 in the lowest band, then 1 for the coarsest detail
// level up to `levels` for the finest.
std::vector<int8_t> LevelTable(long count, long lowest, int levels) {
    std::vector<int8_t> table(count);
    for (long i = 0; i < count; i++) {
        int level = 0;
        while (level < levels && i >= (lowest << level)) {
            level++;
        }
        table[i] = static_cast<int8_t>(level);
    }
    return table;
}

inline void Raise(float& maximum, float value) {
    if (value > maximum) {
        maximum = value;
    }
}

inline void RaisePlane(int8_t& maximum, int8_t value) {
    if (value > maximum) {
        maximum = value;
    }
}

// Planes rather than magnitudes: the plane of a maximum is the maximum of the planes, and a
// byte a parent is a quarter of a float.
// Every offspring lies to the right of or below its parent, so walking the columns and rows
// backwards meets every offspring before its parent; a point's entry takes its four
// offspring's magnitudes and entries. Lowest-band parents have their offspring elsewhere.
void BuildMaxima(const float* coefficients, int8_t* maxima) {
    for (int32_t col = halfWidth - 1; col >= 0; col--) {
        int8_t* entries = maxima + static_cast<int64_t>(col) * halfHeight;
        int32_t lowestBandRows = col < COL ? LIG : 0;
        for (int32_t row = halfHeight - 1; row >= 0; row--) {
            if (row < lowestBandRows && ((row | col) & 1) == 0) {
                entries[row] = -128; // a root of the lowest band has no offspring
                continue;
            }
            int32_t rows[4], cols[4];
            Offspring(rows, cols, row, col);
            int8_t maximum = -128;
            for (int k = 0; k < 4; k++) {
                if (rows[k] < halfHeight && cols[k] < halfWidth) {
                    RaisePlane(maximum, maxima[static_cast<int64_t>(cols[k]) * halfHeight + rows[k]]);
                }
                RaisePlane(maximum, PlaneOf(std::fabs(
                                        coefficients[static_cast<int64_t>(cols[k]) * height + rows[k]])));
            }
            entries[row] = maximum;
        }
    }
}

} // namespace

void PrepareEngine(Engine* engine, long lines, long columns, int levels, int components,
                   StreamMode mode, int version) {
    EXPOS = levels;
    LIG = static_cast<int32_t>(lines >> levels);
    COL = static_cast<int32_t>(columns >> levels);
    SetGeometry();
    engine->components = components;
    engine->mode = mode;
    engine->version = version;
    engine->rowLevel = LevelTable(lines, LIG, levels);
    engine->columnLevel = LevelTable(columns, COL, levels);
    for (int set = 0; set < 2; set++) {
        for (int context = 0; context < kContextCount; context++) {
            engine->models[set][context] =
                version >= 2 ? kInitialModels[set][context] : BitModel{};
        }
    }
    size_t count = static_cast<size_t>(lines) * static_cast<size_t>(columns);
    for (int c = 0; c < components; c++) {
        Component& component = engine->component[c];
        component.flags.Clear(static_cast<int32_t>(lines), static_cast<int32_t>(columns));
        component.lowestBand.assign(static_cast<size_t>(LIG) * COL, 0.0f);
        // Room for the most each list can hold, made once: a point enters the LIP and the LSP
        // at most once, and the LIS at most twice for a quarter of the points. Pages are only
        // mapped once written, so the room never reached costs nothing, and no list is ever
        // copied to grow.
        component.LIP.clear();
        component.LIS.clear();
        component.LSP.clear();
        component.LIP.reserve(count);
        component.LIS.reserve(count / 2 + 4);
        component.LSP.reserve(count);
        component.modelSet = c == 0 ? 0 : 1;
    }
    engine->planeEnds.clear();
    engine->passEnds.clear();
    engine->nextProgressNote = 0;
}

void StartLists(Engine* engine) {
    for (int c = 0; c < engine->components; c++) {
        Component& component = engine->component[c];
        for (int32_t row = 0; row < LIG; row++) {
            for (int32_t col = 0; col < COL; col++) {
                component.LIP.push_back(PositionOf(row, col));
            }
        }
        int32_t rows[4], cols[4];
        for (int32_t row = 0; row < LIG; row++) {
            for (int32_t col = 0; col < COL; col++) {
                if (Offspring(rows, cols, row, col) != 0) {
                    component.LIS.push_back(PositionOf(row, col));
                }
            }
        }
    }
}

// As the binary coder of the toolkit computes it, so that both start on the same plane.
int FirstPlane(const Engine& engine) {
    float maximum = 0;
    for (int c = 0; c < engine.components; c++) {
        for (float value : engine.component[c].coefficients) {
            Raise(maximum, std::fabs(value));
        }
    }
    if (maximum == 0) {
        return 0;
    }
    return static_cast<int>(std::log(static_cast<double>(maximum)) / std::log(2.0));
}

void BuildDescendantMaxima(Engine* engine) {
    size_t parents = static_cast<size_t>(halfHeight) * static_cast<size_t>(halfWidth);
    for (int c = 0; c < engine->components; c++) {
        Component& component = engine->component[c];
        component.descendantPlanes.assign(parents, -128);
        BuildMaxima(component.coefficients.data(), component.descendantPlanes.data());
    }
}
