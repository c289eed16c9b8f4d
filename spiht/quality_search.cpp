// The search of the shortest prefix that reaches a quality: the coder's estimate of the PSNR
// along the stream, corrected by the gap measured at the prefixes tried, tells where the goal
// is crossed; the prefixes' pictures come from one decoding whose LSPs are moved from one
// prefix to the next by undoing or redoing the changes between them.
#include <algorithm>
#include <cmath>
#include <memory>

#include "codec.h"

void HoldDecoding(const CodecHeader& header, const std::vector<uint8_t>& stream, int64_t from,
                  int64_t top, HeldDecoding* held) {
    held->engine.reset();
    held->changes.clear();
    for (std::vector<SignificantPoint>& points : held->undone) {
        points.clear();
    }
    held->engine = DecodeLists(header, stream.data(), top, &held->changes, from);
    for (int c = 0; c < held->engine->components; c++) {
        Component& component = held->engine->component[c];
        component.LIP = std::vector<uint32_t>();
        component.LIS = std::vector<uint32_t>();
        component.lowestBand = std::vector<float>();
        component.flags.Release();
    }
    held->from = from;
    held->top = top;
    held->applied = held->changes.size();
}

// The held LSPs as a decoding of `length` bytes leaves them (from <= length <= top): the last
// changes undone while they need more, the next ones redone while they need no more.
void MoveHeldDecoding(HeldDecoding* held, int64_t length) {
    while (held->applied > 0 && held->changes[held->applied - 1].bytes > length) {
        const LspChange& change = held->changes[--held->applied];
        std::vector<SignificantPoint>& lsp = held->engine->component[change.component].LSP;
        if (change.kind == ChangeAppended) {
            held->undone[change.component].push_back(lsp.back());
            lsp.pop_back();
        } else {
            // The refinement added one to the count (it never reaches the cap of 127: there
            // are fewer planes) and may have raised the low end.
            lsp[change.index].low = change.lowBefore;
            lsp[change.index].refinements--;
        }
    }
    while (held->applied < held->changes.size() && held->changes[held->applied].bytes <= length) {
        const LspChange& change = held->changes[held->applied++];
        std::vector<SignificantPoint>& lsp = held->engine->component[change.component].LSP;
        if (change.kind == ChangeAppended) {
            lsp.push_back(held->undone[change.component].back());
            held->undone[change.component].pop_back();
        } else {
            lsp[change.index] =
                RefinedPoint(lsp[change.index], change.plane, change.kind == ChangeRefinedWith1);
        }
    }
}

namespace {

// The PSNR of the picture of a prefix that the held decoding spans.
double HeldPrefixPsnr(const Image& source, const CodecHeader& header, int64_t length,
                      HeldDecoding* held) {
    MoveHeldDecoding(held, length);
    Image picture;
    RebuildPicture(held->engine.get(), header, &picture, nullptr, true);
    return PicturePsnr(source, picture);
}

// The mean squared error of samples rebuilt with an error of mean square `error` around their
// integer values, once rounded: about error + 1/12 while the error is wide, falling to 0 as it
// narrows below half a step (then rounding gives the sample back). Taken as normal: a value
// rounds k steps off or more when the error passes k - 1/2 either way.
double RoundedSquaredError(double error) {
    if (!(error < 1)) {
        return error + 1.0 / 12;
    }
    if (error <= 0) {
        return 0;
    }
    double spread = std::sqrt(2 * error);
    double sum = 0;
    for (int k = 1; k < 16; k++) {
        sum += (2 * k - 1) * std::erfc((k - 0.5) / spread);
    }
    return sum;
}

// The coder's estimate of the PSNR at a length of stream, from its notes of the weighted error
// (linear between two notes; the last note beyond them) and the rounding to integer samples.
double EstimatedPsnr(const std::vector<PlaneEnd>& notes, int64_t length, double pixels) {
    if (notes.empty()) {
        return 0;
    }
    auto next =
        std::lower_bound(notes.begin(), notes.end(), length,
                         [](const PlaneEnd& note, int64_t bytes) { return note.bytes < bytes; });
    double error;
    if (next == notes.end()) {
        error = notes.back().squaredError;
    } else if (next == notes.begin() || next->bytes == (next - 1)->bytes) {
        error = next->squaredError;
    } else {
        const PlaneEnd& before = *(next - 1);
        double share = static_cast<double>(length - before.bytes) /
                       static_cast<double>(next->bytes - before.bytes);
        error = before.squaredError + share * (next->squaredError - before.squaredError);
    }
    double rounded = RoundedSquaredError(error / pixels);
    return rounded > 0 ? 10 * std::log10(255.0 * 255.0 / rounded) : INFINITY;
}

struct PrefixTrial {
    int64_t length;
    double gap; // the measured PSNR less the coder's estimate
};

// How far the measured PSNR lies from the estimate at a length: linear between the nearest
// prefixes tried on either side, that of the nearest one beyond them, 0 before any trial. The
// gap (the weights' approximation, clipping) drifts slowly along the stream.
double GapAt(const std::vector<PrefixTrial>& trials, int64_t length) {
    const PrefixTrial* below = nullptr;
    const PrefixTrial* above = nullptr;
    for (const PrefixTrial& trial : trials) {
        if (trial.length <= length && (below == nullptr || trial.length > below->length)) {
            below = &trial;
        }
        if (trial.length >= length && (above == nullptr || trial.length < above->length)) {
            above = &trial;
        }
    }
    if (below == nullptr && above == nullptr) {
        return 0;
    }
    if (below == nullptr || above == nullptr || below->length == above->length) {
        return below != nullptr ? below->gap : above->gap;
    }
    double share = static_cast<double>(length - below->length) /
                   static_cast<double>(above->length - below->length);
    return below->gap + share * (above->gap - below->gap);
}

// Where the estimate, corrected by the gaps measured so far, crosses the goal between low and
// high: low when it is above the goal there already, -1 when it stays below up to high.
int64_t PredictedCrossing(const std::vector<PlaneEnd>& notes,
                          const std::vector<PrefixTrial>& trials, int64_t low, int64_t high,
                          double goal, double pixels) {
    auto predicted = [&](int64_t length) {
        return EstimatedPsnr(notes, length, pixels) + GapAt(trials, length);
    };
    // The lengths where the prediction bends: the notes and the prefixes tried.
    std::vector<int64_t> knots = {low, high};
    for (const PlaneEnd& note : notes) {
        if (note.bytes > low && note.bytes < high) {
            knots.push_back(note.bytes);
        }
    }
    for (const PrefixTrial& trial : trials) {
        if (trial.length > low && trial.length < high) {
            knots.push_back(trial.length);
        }
    }
    std::sort(knots.begin(), knots.end());
    double before = predicted(low);
    if (!(before < goal)) {
        return low;
    }
    for (size_t i = 1; i < knots.size(); i++) {
        double after = predicted(knots[i]);
        if (after >= goal) {
            double share = after < INFINITY ? (goal - before) / (after - before) : 0.5;
            return knots[i - 1] +
                   static_cast<int64_t>(share * static_cast<double>(knots[i] - knots[i - 1]));
        }
        before = after;
    }
    return -1;
}

} // namespace

// The shortest prefix whose picture reaches the goal, when the whole stream reaches it, to
// within 1/4096 of the stream's length (to the byte below 4096 bytes). Each trial rebuilds a
// prefix's picture, so they are few: the coder's estimate of the PSNR along the stream,
// corrected by the gap to the PSNR measured at the prefixes tried, tells where the goal is
// crossed, and the pictures come from a held decoding that spans the prefixes near it; each trial
// is aimed half the tolerance to the side not yet pinned near it, so that two trials usually
// close the bracket once the gap is known. Halving takes over should the prediction stop
// closing in.
int64_t QualityPrefix(const Image& source, const CodecHeader& header,
                      const std::vector<uint8_t>& stream, const std::vector<PlaneEnd>& notes,
                      double goal, double pixels, FILE* progress, int* trialCount) {
    int64_t whole = static_cast<int64_t>(stream.size());
    int64_t tolerance = whole / 4096 > 1 ? whole / 4096 : 1;
    int64_t low = 0;      // a prefix below the goal (the empty one to start with)
    int64_t high = whole; // a prefix at the goal, or the whole stream (not yet tried)
    std::vector<PrefixTrial> trials;
    int lastSide = 0; // of the last trial: -1 below the goal, 1 at or above it
    bool wholeTried = false;
    HeldDecoding held;
    *trialCount = 0;
    while (high - low > tolerance) {
        int64_t crossing = PredictedCrossing(notes, trials, low, high, goal, pixels);
        int64_t guess;
        if (!wholeTried && high == whole && crossing < 0) {
            guess = whole; // the whole stream may fall short of the goal: then it is the answer
        } else if (crossing < 0 || *trialCount >= 12) {
            guess = low + (high - low) / 2;
        } else {
            guess = crossing + (lastSide < 0 ? tolerance / 2 : lastSide > 0 ? -tolerance / 2 : 0);
            if (low + tolerance <= high - tolerance) {
                guess = std::max(low + tolerance, std::min(high - tolerance, guess));
            } else {
                guess = low + (high - low) / 2;
            }
        }
        if (!(held.from <= guess && guess <= held.top)) {
            // A new decoding spans the prefixes the next trials may want: where the prediction
            // lies within 0.25 dB of the goal for the first, whose gap to the estimate is not
            // known yet, within 0.02 dB once it is.
            double doubt = trials.empty() ? 0.25 : 0.02;
            int64_t from = PredictedCrossing(notes, trials, low, high, goal - doubt, pixels);
            int64_t top = PredictedCrossing(notes, trials, low, high, goal + doubt, pixels);
            from = std::max(low, std::min(from < 0 ? guess : from, guess - 4 * tolerance));
            top = std::min(high, std::max(top < 0 ? high : top, guess + 4 * tolerance));
            HoldDecoding(header, stream, std::min(from, guess), std::max(top, guess), &held);
        }
        double psnr = HeldPrefixPsnr(source, header, guess, &held);
        ++*trialCount;
        if (progress != nullptr) {
            fprintf(progress, "\r\033[Krecherche de %.2f dB : essai %d, %lld octets, PSNR %.2f dB",
                    goal, *trialCount, static_cast<long long>(guess), psnr);
            fflush(progress);
        }
        wholeTried = wholeTried || guess == whole;
        // A picture rebuilt exactly has no gap to speak of: the estimate's own is kept.
        double gap = psnr - EstimatedPsnr(notes, guess, pixels);
        trials.push_back({guess, std::isfinite(gap) ? gap : GapAt(trials, guess)});
        if (psnr >= goal) {
            high = guess;
            lastSide = 1;
        } else if (guess == whole) {
            return whole;
        } else {
            low = guess;
            lastSide = -1;
        }
    }
    return high;
}
