// The sorting passes over the LIP and the LIS and the refinement pass over the LSP, plane
// after plane, each decision taken through a channel that writes it (coder) or reads it
// (decoder). Only the coder looks at the coefficients; everything else is the same code.
#include <cmath>
#include <cstdio>

#include "channels.h"
#include "contexts.h"
#include "spiht.h"

namespace {

inline BitModel* Model(Engine* engine, const Component& component, int context) {
    return &engine->models[component.modelSet][context];
}

inline int64_t At(int32_t row, int32_t col) {
    return static_cast<int64_t>(col) * height + row;
}

// Weighted squared error of a coefficient rebuilt at `value` (0 when insignificant).
inline double SquaredError(float coefficient, float value) {
    double difference = std::fabs(static_cast<double>(coefficient)) - value;
    return difference * difference;
}

double TotalSquaredError(const Engine& engine) {
    double total = 0;
    for (int c = 0; c < engine.components; c++) {
        total += engine.component[c].squaredError;
    }
    return total;
}

template <class Channel> void NotePassEnd(Engine* engine, const Channel& channel, int n) {
    if constexpr (Channel::coding) {
        engine->passEnds.push_back({n, BytesSoFar(channel), TotalSquaredError(*engine)});
    }
}

// Inside the passes the coder notes its error every quarter per cent of stream or so: the
// search of the shortest prefix that reaches a quality reads the curve between two passes from
// these points rather than from the passes' ends alone, which may lie a whole plane apart. It
// looks every 64 entries of a list (`entry` counts them), which costs next to nothing.
template <class Channel>
inline void NoteProgress(Engine* engine, const Channel& channel, int n, size_t entry) {
    if constexpr (Channel::coding) {
        if (entry % 64 != 0) {
            return;
        }
        int64_t bytes = BytesSoFar(channel);
        if (bytes >= engine->nextProgressNote) {
            engine->passEnds.push_back({n, bytes, TotalSquaredError(*engine)});
            engine->nextProgressNote = bytes + 64 + bytes / 400;
        }
    }
}

// Bit plane of the largest magnitude in the set below the four offspring of a point.
inline int SetBPlane(const Component& component, int32_t row, int32_t col) {
    int32_t rows[4], cols[4];
    Offspring(rows, cols, row, col);
    int maximum = -128;
    for (int k = 0; k < 4; k++) {
        if (rows[k] < halfHeight && cols[k] < halfWidth) {
            int plane =
                component.descendantPlanes[static_cast<int64_t>(cols[k]) * halfHeight + rows[k]];
            if (plane > maximum) {
                maximum = plane;
            }
        }
    }
    return maximum;
}

// The decoder notes a change of its LSP when asked to, and the bytes that decode it: a point
// appended, or the refinement at plane n of the point at `index`, whose low end was `low`.
inline void NoteChange(Engine* engine, const Component* component, int64_t bytes,
                       LspChangeKind kind, size_t index = 0, int n = 0, float low = 0) {
    if (bytes > engine->changesAfter) {
        engine->changes->push_back({static_cast<uint32_t>(bytes), static_cast<uint32_t>(index),
                                    static_cast<uint8_t>(component - engine->component), kind,
                                    static_cast<int8_t>(n), low});
    }
}

// A point becomes significant with its sign: into the LSP at the low end of [2^n, 2^(n+1)),
// seuil being 2^n.
template <class Channel>
void MakeSignificant(Component* component, int32_t row, int32_t col, int positive, float seuil,
                     int n) {
    component->flags.Mark(component->flags.Index(row, col), !positive);
    SignificantPoint point = {PositionOf(row, col), seuil, static_cast<int8_t>(n), 0,
                              static_cast<uint8_t>(positive ? 0 : 1)};
    component->LSP.push_back(point);
    if (row < LIG && col < COL) {
        float magnitude = ReconstructedMagnitude(point);
        component->lowestBand[static_cast<size_t>(col) * LIG + row] =
            positive ? magnitude : -magnitude;
    }
    if constexpr (Channel::coding) {
        float coefficient = component->coefficients[At(row, col)];
        component->squaredError += SquaredError(coefficient, ReconstructedMagnitude(point)) -
                                   static_cast<double>(coefficient) * coefficient;
    }
}

// Significance of a point, then its sign when it is significant; returns the significance.
template <class Channel>
int CodePoint(Engine* engine, Channel* channel, Component* component, int context, int32_t row,
              int32_t col, float seuil, int n) {
    int significant = 0;
    int positive = 0;
    if constexpr (Channel::coding) {
        float coefficient = component->coefficients[At(row, col)];
        significant = std::fabs(coefficient) >= seuil;
        positive = coefficient >= 0;
    }
    significant = Decide(channel, Model(engine, *component, context), significant);
    if (significant) {
        int signContext = SignContext(*engine, component->flags, row, col);
        int64_t bytes = 0;
        if constexpr (Channel::notesChanges) {
            bytes = BytesToDecide(*channel);
        }
        positive = Decide(channel, Model(engine, *component, signContext), positive);
        MakeSignificant<Channel>(component, row, col, positive, seuil, n);
        if constexpr (Channel::notesChanges) {
            NoteChange(engine, component, bytes, ChangeAppended);
        }
    }
    return significant;
}

// How many list entries ahead the coder fetches the coefficient it will read.
constexpr size_t kCoefficientLookahead = 8;

// Points still insignificant are kept in order; the significant ones leave for the LSP.
template <class Channel>
void SortLip(Engine* engine, Channel* channel, Component* component, float seuil, int n) {
    size_t kept = 0;
    const SignificanceMap& flags = component->flags;
    size_t count = component->LIP.size();
    for (size_t i = 0; i < count; i++) {
        uint32_t position = component->LIP[i];
        int32_t row = RowOf(position);
        int32_t col = ColOf(position);
        NoteProgress(engine, *channel, n, i);
        // The coder's coefficients lie all over the pyramid: the one a few entries on is
        // fetched while this one is coded.
        if constexpr (Channel::coding) {
            if (i + kCoefficientLookahead < count) {
                __builtin_prefetch(
                    &component->coefficients[ElementOf(component->LIP[i + kCoefficientLookahead])]);
            }
        }
        int context = LipContext(*engine, flags, row, col);
        if (!CodePoint(engine, channel, component, context, row, col, seuil, n)) {
            component->LIP[kept++] = position;
        }
    }
    component->LIP.resize(kept);
}

template <class Channel>
int TypeBSignificance(Engine* engine, Channel* channel, Component* component, int32_t row,
                      int32_t col, int n) {
    int significant = 0;
    if constexpr (Channel::coding) {
        significant = SetBPlane(*component, row, col) >= n;
    }
    int context = TypeBContext(*engine, component->flags, row, col);
    return Decide(channel, Model(engine, *component, context), significant);
}

// The four offspring of a point that has them, in the order of Offspring.
inline void OffspringOf(int32_t row, int32_t col, int32_t rows[4], int32_t cols[4]) {
    int32_t firstRow, firstCol;
    FirstOffspring(row, col, &firstRow, &firstCol);
    rows[0] = rows[1] = firstRow;
    rows[2] = rows[3] = firstRow + 1;
    cols[0] = cols[2] = firstCol;
    cols[1] = cols[3] = firstCol + 1;
}

void SplitIntoOffspringSets(Component* component, int32_t row, int32_t col) {
    int32_t rows[4], cols[4];
    OffspringOf(row, col, rows, cols);
    for (int k = 0; k < 4; k++) {
        component->LIS.push_back(PositionOf(rows[k], cols[k]));
    }
}

// A type-A set found significant: each offspring is coded at once, then the set below the
// offspring is tested right away when there is one. The set's own entry leaves the LIS.
template <class Channel>
void CodeSignificantTypeA(Engine* engine, Channel* channel, Component* component, int32_t row,
                          int32_t col, float seuil, int n) {
    int32_t rows[4], cols[4];
    OffspringOf(row, col, rows, cols);
    const SignificanceMap& flags = component->flags;
    int parentSignificant = IsSignificant(flags, row, col);
    // The significance of the 4 x 4 square around the four offspring, read once, a run of four
    // lines for each of its columns: each offspring's neighbourhood is a 3 x 3 window of it, and
    // an offspring found significant is marked in it for the ones after it.
    unsigned square[4];
    int64_t first = flags.Index(rows[0], cols[0]);
    for (int column = 0; column < 4; column++) {
        square[column] = flags.RunOfFour(flags.significant, first + (column - 1) * flags.stride);
    }
    int band = BandClass(*engine, rows[0], cols[0]);
    int kind = LabelKind(*engine, rows[0], cols[0]);
    int earlier = 0;
    for (int k = 0; k < 4; k++) {
        int down = k >> 1;
        int right = k & 1;
        unsigned around = ((square[right] >> down) & 7) | ((square[right + 1] >> down) & 7) << 3 |
                          ((square[right + 2] >> down) & 7) << 6;
        int context = OffspringContext(*engine, around, band, kind, k, earlier, parentSignificant);
        if (CodePoint(engine, channel, component, context, rows[k], cols[k], seuil, n)) {
            earlier++;
            square[right + 1] |= 1u << (down + 1);
        } else {
            component->LIP.push_back(PositionOf(rows[k], cols[k]));
        }
    }
    // The four offspring either all have offspring or none has: the first tells.
    if (rows[0] >= halfHeight || cols[0] >= halfWidth) {
        return;
    }
    if (TypeBSignificance(engine, channel, component, row, col, n)) {
        SplitIntoOffspringSets(component, row, col);
    } else {
        // Tested once in this pass already: it waits for the next plane.
        component->LIS.push_back(PositionOf(row, col) | kTypeB);
    }
}

// The length is read again at every step: the sets appended during the pass are coded in it.
// The entries from `appended` on were appended during the pass: among them, the type-B ones
// wait for the next plane. The entries that stay are closed up in their order, behind the one
// being read, so that the appends at the end never meet them.
template <class Channel>
void SortLis(Engine* engine, Channel* channel, Component* component, float seuil, int n) {
    std::vector<uint32_t>& lis = component->LIS;
    size_t appended = lis.size();
    size_t kept = 0;
    // The type-A sets appended during the pass come four at a time, from a type-B set found
    // significant, in the order of Offspring: the first has an even row and column.
    int groupSignificant = 0;
    for (size_t i = 0; i < lis.size(); i++) {
        NoteProgress(engine, *channel, n, i);
        // A type-A set found significant has its four offspring's coefficients read: those of
        // the entry a few on are fetched while this one is coded.
        if constexpr (Channel::coding) {
            if (i + kCoefficientLookahead < lis.size() &&
                (lis[i + kCoefficientLookahead] & kTypeB) == 0) {
                uint32_t ahead = lis[i + kCoefficientLookahead];
                int32_t firstRow, firstCol;
                FirstOffspring(RowOf(ahead), ColOf(ahead), &firstRow, &firstCol);
                const float* first = &component->coefficients[At(firstRow, firstCol)];
                __builtin_prefetch(first);
                __builtin_prefetch(first + height);
            }
        }
        uint32_t entry = lis[i];
        int32_t row = RowOf(entry & ~kTypeB);
        int32_t col = ColOf(entry & ~kTypeB);
        if ((entry & kTypeB) == 0) {
            int significant = 0;
            if constexpr (Channel::coding) {
                significant =
                    component->descendantPlanes[static_cast<int64_t>(col) * halfHeight + row] >= n;
            }
            int group = 0;
            if (i >= appended) {
                int k = (col & 1) + 2 * (row & 1);
                if (k == 0) {
                    groupSignificant = 0;
                }
                group = 1 + OrderState(k, groupSignificant);
            }
            int context = TypeAContext(*engine, component->flags, row, col, group);
            significant = Decide(channel, Model(engine, *component, context), significant);
            groupSignificant += significant;
            if (!significant) {
                lis[kept++] = entry;
                continue;
            }
            CodeSignificantTypeA(engine, channel, component, row, col, seuil, n);
        } else {
            if (i >= appended || !TypeBSignificance(engine, channel, component, row, col, n)) {
                lis[kept++] = entry;
                continue;
            }
            SplitIntoOffspringSets(component, row, col);
        }
    }
    lis.resize(kept);
}

// A refinement of the lowest band, whose values are smooth: where the mean of its significant
// neighbours (four, in the band) lies against the boundary the bit tests, in steps.
int LowestBandRefinementContext(const Component& component, const SignificantPoint& point,
                                int32_t row, int32_t col, float step) {
    const float* values = component.lowestBand.data();
    double sum = 0;
    int count = 0;
    auto add = [&](int32_t r, int32_t c) {
        float value = values[static_cast<size_t>(c) * LIG + r];
        if (value != 0) {
            sum += value;
            count++;
        }
    };
    if (row > 0) {
        add(row - 1, col);
    }
    if (row + 1 < LIG) {
        add(row + 1, col);
    }
    if (col > 0) {
        add(row, col - 1);
    }
    if (col + 1 < COL) {
        add(row, col + 1);
    }
    int refinements = point.refinements > 2 ? 2 : point.refinements;
    int state = 0;
    if (count > 0) {
        double guess = (point.negative ? -sum : sum) / count;
        double distance = (guess - (static_cast<double>(point.low) + step)) / step;
        state = distance < -1 ? 1 : (distance < 0 ? 2 : (distance < 1 ? 3 : 4));
    }
    return kLowestBandRefinementContexts + refinements * 5 + state;
}

// Points found in earlier planes take one bit each: the magnitude's bit of plane n.
template <class Channel>
void RefinementPass(Engine* engine, Channel* channel, Component* component, int n) {
    float step = std::ldexp(1.0f, n);
    const SignificanceMap& flags = component->flags;
    size_t count = component->LSP.size();
    for (size_t i = 0; i < count; i++) {
        SignificantPoint& point = component->LSP[i];
        if constexpr (Channel::coding) {
            if (i + kCoefficientLookahead < count) {
                __builtin_prefetch(&component->coefficients[ElementOf(
                    component->LSP[i + kCoefficientLookahead].position)]);
            }
        }
        if (point.plane <= n) {
            continue;
        }
        NoteProgress(engine, *channel, n, i);
        int bit = 0;
        float coefficient = 0;
        if constexpr (Channel::coding) {
            coefficient = component->coefficients[ElementOf(point.position)];
            bit = std::fabs(static_cast<double>(coefficient)) >=
                  static_cast<double>(point.low) + step;
        }
        int context = RefinementContext(*engine, flags, point);
        int32_t row = RowOf(point.position);
        int32_t col = ColOf(point.position);
        bool lowest = row < LIG && col < COL;
        if (lowest && engine->version >= 2) {
            context = LowestBandRefinementContext(*component, point, row, col, step);
        }
        int64_t bytes = 0;
        if constexpr (Channel::notesChanges) {
            bytes = BytesToDecide(*channel);
        }
        bit = Decide(channel, Model(engine, *component, context), bit);
        SignificantPoint refined = RefinedPoint(point, n, bit);
        if constexpr (Channel::coding) {
            component->squaredError += SquaredError(coefficient, ReconstructedMagnitude(refined)) -
                                       SquaredError(coefficient, ReconstructedMagnitude(point));
        }
        if constexpr (Channel::notesChanges) {
            NoteChange(engine, component, bytes, bit ? ChangeRefinedWith1 : ChangeRefinedWith0,
                       &point - component->LSP.data(), n, point.low);
        }
        point = refined;
        if (lowest) {
            float magnitude = ReconstructedMagnitude(point);
            component->lowestBand[static_cast<size_t>(col) * LIG + row] =
                point.negative ? -magnitude : magnitude;
        }
    }
}

// Plane by plane, every component's LIP, then every component's LIS, then every component's
// refinement, so that the bits of one plane go to all components before the next plane.
template <class Channel> void CodePlanes(Engine* engine, Channel* channel) {
    for (int n = engine->firstPlane; n >= kLowestPlane; n--) {
        float seuil = static_cast<float>(std::pow(2.0, n));
        for (int c = 0; c < engine->components; c++) {
            SortLip(engine, channel, &engine->component[c], seuil, n);
        }
        NotePassEnd(engine, *channel, n);
        for (int c = 0; c < engine->components; c++) {
            SortLis(engine, channel, &engine->component[c], seuil, n);
        }
        NotePassEnd(engine, *channel, n);
        for (int c = 0; c < engine->components; c++) {
            RefinementPass(engine, channel, &engine->component[c], n);
        }
        if constexpr (Channel::coding) {
            double error = TotalSquaredError(*engine);
            engine->planeEnds.push_back({n, BytesSoFar(*channel), error});
            if (engine->progress != nullptr) {
                fprintf(engine->progress, "\r\033[Kcodage : plan %d, %lld octets", n,
                        static_cast<long long>(BytesSoFar(*channel)));
                fflush(engine->progress);
            }
            engine->passEnds.push_back(engine->planeEnds.back());
            if (engine->errorGoal >= 0 && error <= engine->errorGoal) {
                return;
            }
        }
    }
}

} // namespace

// The channel jumps back here at its budget; the frames it leaves hold no object with a
// destructor, and everything the stop reads lives in the engine.
template <class Channel> void RunPasses(Engine* engine, Channel* channel) {
    channel->stop = &engine->stop;
    if (setjmp(engine->stop) == 0) {
        CodePlanes(engine, channel);
    }
}

template void RunPasses<ArithmeticWriter>(Engine*, ArithmeticWriter*);
template void RunPasses<ArithmeticReader>(Engine*, ArithmeticReader*);
template void RunPasses<RawWriter>(Engine*, RawWriter*);
template void RunPasses<RawReader>(Engine*, RawReader*);
template void RunPasses<NotingArithmeticReader>(Engine*, NotingArithmeticReader*);
template void RunPasses<NotingRawReader>(Engine*, NotingRawReader*);
