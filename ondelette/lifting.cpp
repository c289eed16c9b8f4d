// The 1-D filters by lifting: CDF 9/7, LeGall 5/3 and Haar, scaled close to orthonormal.
#include "ondelette.h"

#include <cstring>

namespace {

const double alpha97 = -1.586134342059924;
const double beta97 = -0.052980118572961;
const double gamma97 = 0.882911075530934;
const double delta97 = 0.443506852043971;
const double k97 = 1.230174104914001;
const double root2 = 1.4142135623730951;

// The even samples s and the odd samples d each hold `half` groups of `width` doubles. At the
// borders the signal is extended by whole-sample symmetry (x[-1] = x[1], x[n] = x[n - 2]),
// which for an even count means s[half] = s[half - 1] and d[-1] = d[0].
//
// Each step may scale its target before and after it, so that the final scaling of the bands
// costs no pass of its own: the next step's factor then allows for the scale already applied.
// The steps are built for wide vectors too (WIDE_VECTORS).

// d[i] = (d[i] before + factor (s[i] + s[i + 1])) after
WIDE_VECTORS void Predict(const double* __restrict s, double* __restrict d, long half, long width,
                          double factor, double before, double after) {
    long inner = (half - 1) * width;
    for (long k = 0; k < inner; k++) {
        d[k] = (d[k] * before + factor * (s[k] + s[k + width])) * after;
    }
    for (long k = inner; k < inner + width; k++) {
        d[k] = (d[k] * before + factor * (s[k] + s[k])) * after;
    }
}

// s[i] = (s[i] before + factor (d[i - 1] + d[i])) after
WIDE_VECTORS void Update(double* __restrict s, const double* __restrict d, long half, long width,
                         double factor, double before, double after) {
    for (long k = 0; k < width; k++) {
        s[k] = (s[k] * before + factor * (d[k] + d[k])) * after;
    }
    for (long k = width; k < half * width; k++) {
        s[k] = (s[k] * before + factor * (d[k - width] + d[k])) * after;
    }
}

} // namespace

void LiftAnalysis(double* s, double* d, long half, long width, Filter which) {
    if (which == Filter97) {
        // Low-pass x sqrt(2)/K, high-pass x K/sqrt(2).
        const double low = root2 / k97;
        const double high = k97 / root2;
        Predict(s, d, half, width, alpha97, 1, 1);
        Update(s, d, half, width, beta97, 1, 1);
        Predict(s, d, half, width, gamma97, 1, high);
        Update(s, d, half, width, delta97 / high, 1, low);
    } else if (which == Filter53) {
        // Low-pass x sqrt(2), high-pass / sqrt(2).
        Predict(s, d, half, width, -0.5, 1, 1 / root2);
        Update(s, d, half, width, 0.25 * root2, 1, root2);
    } else {
        for (long k = 0; k < half * width; k++) {
            double a = s[k];
            double b = d[k];
            s[k] = (a + b) / root2;
            d[k] = (a - b) / root2;
        }
    }
}

void LiftSynthesis(double* s, double* d, long half, long width, Filter which) {
    if (which == Filter97) {
        const double low = root2 / k97;
        const double high = k97 / root2;
        Update(s, d, half, width, -delta97 / high, 1 / low, 1);
        Predict(s, d, half, width, -gamma97, 1 / high, 1);
        Update(s, d, half, width, -beta97, 1, 1);
        Predict(s, d, half, width, -alpha97, 1, 1);
    } else if (which == Filter53) {
        Update(s, d, half, width, -0.25 * root2, 1 / root2, 1);
        Predict(s, d, half, width, 0.5, root2, 1);
    } else {
        for (long k = 0; k < half * width; k++) {
            double low = s[k];
            double high = d[k];
            s[k] = (low + high) / root2;
            d[k] = (low - high) / root2;
        }
    }
}

bool FilterFromText(const char* text, Filter* which) {
    static const struct {
        const char* name;
        Filter filter;
    } names[] = {{"97", Filter97}, {"53", Filter53}, {"haar", FilterHaar}};
    for (const auto& entry : names) {
        if (strcmp(text, entry.name) == 0) {
            *which = entry.filter;
            return true;
        }
    }
    return false;
}

const char* FilterText(Filter which) {
    return which == Filter97 ? "97" : which == Filter53 ? "53" : "haar";
}
