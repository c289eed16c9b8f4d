// The 1-D filters by lifting: CDF 9/7, LeGall 5/3 and Haar, scaled close to orthonormal.
#include <cmath>
#include <cstring>

#include "ondelette.h"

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

// d[i] += factor (s[i] + s[i + 1])
void Predict(const double* s, double* d, long half, long width, double factor) {
    long inner = (half - 1) * width;
    for (long k = 0; k < inner; k++) {
        d[k] += factor * (s[k] + s[k + width]);
    }
    for (long k = inner; k < inner + width; k++) {
        d[k] += factor * (s[k] + s[k]);
    }
}

// s[i] += factor (d[i - 1] + d[i])
void Update(double* s, const double* d, long half, long width, double factor) {
    for (long k = 0; k < width; k++) {
        s[k] += factor * (d[k] + d[k]);
    }
    for (long k = width; k < half * width; k++) {
        s[k] += factor * (d[k - width] + d[k]);
    }
}

void Scale(double* values, long count, double factor) {
    for (long k = 0; k < count; k++) {
        values[k] *= factor;
    }
}

void LiftForward(double* s, double* d, long half, long width, Filter which) {
    long size = half * width;
    if (which == Filter97) {
        Predict(s, d, half, width, alpha97);
        Update(s, d, half, width, beta97);
        Predict(s, d, half, width, gamma97);
        Update(s, d, half, width, delta97);
        Scale(s, size, root2 / k97);
        Scale(d, size, k97 / root2);
    } else if (which == Filter53) {
        Predict(s, d, half, width, -0.5);
        Update(s, d, half, width, 0.25);
        Scale(s, size, root2);
        Scale(d, size, 1 / root2);
    } else {
        for (long k = 0; k < size; k++) {
            double a = s[k];
            double b = d[k];
            s[k] = (a + b) / root2;
            d[k] = (a - b) / root2;
        }
    }
}

void LiftBackward(double* s, double* d, long half, long width, Filter which) {
    long size = half * width;
    if (which == Filter97) {
        Scale(s, size, k97 / root2);
        Scale(d, size, root2 / k97);
        Update(s, d, half, width, -delta97);
        Predict(s, d, half, width, -gamma97);
        Update(s, d, half, width, -beta97);
        Predict(s, d, half, width, -alpha97);
    } else if (which == Filter53) {
        Scale(s, size, 1 / root2);
        Scale(d, size, root2);
        Update(s, d, half, width, -0.25);
        Predict(s, d, half, width, 0.5);
    } else {
        for (long k = 0; k < size; k++) {
            double low = s[k];
            double high = d[k];
            s[k] = (low + high) / root2;
            d[k] = (low - high) / root2;
        }
    }
}

} // namespace

void Analyse1D(double* samples, long count, long width, Filter which, double* scratch) {
    long half = count / 2;
    double* s = scratch;
    double* d = scratch + half * width;
    if (width == 1) {
        for (long i = 0; i < half; i++) {
            s[i] = samples[2 * i];
            d[i] = samples[2 * i + 1];
        }
    } else {
        size_t group = width * sizeof(double);
        for (long i = 0; i < half; i++) {
            memcpy(s + i * width, samples + 2 * i * width, group);
            memcpy(d + i * width, samples + (2 * i + 1) * width, group);
        }
    }
    LiftForward(s, d, half, width, which);
    memcpy(samples, scratch, count * width * sizeof(double));
}

void Synthesise1D(double* samples, long count, long width, Filter which, double* scratch) {
    long half = count / 2;
    memcpy(scratch, samples, count * width * sizeof(double));
    double* s = scratch;
    double* d = scratch + half * width;
    LiftBackward(s, d, half, width, which);
    if (width == 1) {
        for (long i = 0; i < half; i++) {
            samples[2 * i] = s[i];
            samples[2 * i + 1] = d[i];
        }
        return;
    }
    size_t group = width * sizeof(double);
    for (long i = 0; i < half; i++) {
        memcpy(samples + 2 * i * width, s + i * width, group);
        memcpy(samples + (2 * i + 1) * width, d + i * width, group);
    }
}
