// SSIM on luma: Gaussian-weighted local means, variances and covariance over an 11 x 11
// window, averaged over the positions where the window lies wholly inside the image.
#include <cmath>
#include <vector>

#include "figures.h"

namespace {

constexpr int kRadius = 5;
constexpr int kSide = 2 * kRadius + 1;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

// The five local sums of a window: x, y, x^2, y^2, x y.
constexpr int kSums = 5;

// The weighted sum of in[i] to in[i + 2 kRadius], for `count` outputs along a line. The
// window is symmetric; the whole sum stays in registers.
void FilterAlong(const float* in, float* out, long count, const float* w) {
    for (long i = 0; i < count; i++) {
        const float* p = in + i;
        out[i] = w[5] * p[5] + w[0] * (p[0] + p[10]) + w[1] * (p[1] + p[9]) + w[2] * (p[2] + p[8]) +
                 w[3] * (p[3] + p[7]) + w[4] * (p[4] + p[6]);
    }
}

// The weighted sum across the kSide lines of the window: `lines[k]` is line k of the window.
void FilterAcross(const float* const* lines, float* out, long count, const float* w) {
    const float *l0 = lines[0], *l1 = lines[1], *l2 = lines[2], *l3 = lines[3], *l4 = lines[4],
                *l5 = lines[5], *l6 = lines[6], *l7 = lines[7], *l8 = lines[8], *l9 = lines[9],
                *l10 = lines[10];
    for (long i = 0; i < count; i++) {
        out[i] = w[5] * l5[i] + w[0] * (l0[i] + l10[i]) + w[1] * (l1[i] + l9[i]) +
                 w[2] * (l2[i] + l8[i]) + w[3] * (l3[i] + l7[i]) + w[4] * (l4[i] + l6[i]);
    }
}

} // namespace

double Ssim(const Image& reference, const Image& result) {
    long width = reference.width;
    long height = reference.height;
    if (width < kSide || height < kSide) {
        return NAN;
    }
    double exact[kSide];
    double total = 0;
    for (int k = -kRadius; k <= kRadius; k++) {
        exact[k + kRadius] = std::exp(-0.5 * k * k / (kSigma * kSigma));
        total += exact[k + kRadius];
    }
    float weights[kSide];
    for (int k = 0; k < kSide; k++) {
        weights[k] = static_cast<float>(exact[k] / total);
    }

    // The window is separable: each line is first filtered along the line into a ring of the
    // last kSide filtered lines, then the ring is filtered across the lines. Only positions
    // whose window fits are computed. Samples are taken less 128: variances and covariance do
    // not change, and the squares stay small enough for single precision, whose error is then
    // far below the constant C2 that every denominator holds.
    long outWidth = width - 2 * kRadius;
    std::vector<float> line(static_cast<size_t>(kSums) * width);
    std::vector<float> ring(static_cast<size_t>(kSide) * kSums * outWidth);
    std::vector<float> local(static_cast<size_t>(kSums) * outWidth);
    std::vector<float> terms(static_cast<size_t>(outWidth));
    int channels = reference.channels;
    std::vector<unsigned char> lumaA(channels == 3 ? width : 0), lumaB(channels == 3 ? width : 0);
    double sum = 0;
    for (long y = 0; y < height; y++) {
        // Colour lines are taken to their luma here, a line at a time, as ConvertToGrey does.
        const unsigned char* a = reference.samples.data() + y * width * channels;
        const unsigned char* b = result.samples.data() + y * width * channels;
        if (channels == 3) {
            for (long x = 0; x < width; x++) {
                const unsigned char* p = a + 3 * x;
                const unsigned char* q = b + 3 * x;
                lumaA[x] =
                    static_cast<unsigned char>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
                lumaB[x] =
                    static_cast<unsigned char>((299 * q[0] + 587 * q[1] + 114 * q[2] + 500) / 1000);
            }
            a = lumaA.data();
            b = lumaB.data();
        }
        // One simple loop a signal, so that each becomes vector instructions.
        float* values = line.data();
        float* u = values;
        float* v = values + width;
        float* uu = values + 2 * width;
        float* vv = values + 3 * width;
        float* uv = values + 4 * width;
        for (long x = 0; x < width; x++) {
            u[x] = static_cast<float>(a[x] - 128);
        }
        for (long x = 0; x < width; x++) {
            v[x] = static_cast<float>(b[x] - 128);
        }
        for (long x = 0; x < width; x++) {
            uu[x] = u[x] * u[x];
        }
        for (long x = 0; x < width; x++) {
            vv[x] = v[x] * v[x];
        }
        for (long x = 0; x < width; x++) {
            uv[x] = u[x] * v[x];
        }
        float* filtered = ring.data() + (y % kSide) * kSums * outWidth;
        for (int s = 0; s < kSums; s++) {
            FilterAlong(values + s * width, filtered + s * outWidth, outWidth, weights);
        }
        if (y < kSide - 1) {
            continue;
        }
        // Across the lines: the ring holds lines y - 10 to y, line y - 10 + k in slot
        // (y - 10 + k) mod kSide.
        for (int s = 0; s < kSums; s++) {
            const float* lines[kSide];
            for (int k = 0; k < kSide; k++) {
                long slot = (y - (kSide - 1) + k) % kSide;
                lines[k] = ring.data() + (slot * kSums + s) * outWidth;
            }
            FilterAcross(lines, local.data() + s * outWidth, outWidth, weights);
        }
        const float* meanA = local.data();
        const float* meanB = meanA + outWidth;
        const float* squareA = meanB + outWidth;
        const float* squareB = squareA + outWidth;
        const float* product = squareB + outWidth;
        // Each term in single precision (about 1e-7 of it), the line's sum in double.
        const float c1 = static_cast<float>(kC1);
        const float c2 = static_cast<float>(kC2);
        for (long x = 0; x < outWidth; x++) {
            float ca = meanA[x];
            float cb = meanB[x];
            float varianceA = squareA[x] - ca * ca;
            float varianceB = squareB[x] - cb * cb;
            float covariance = product[x] - ca * cb;
            float ma = ca + 128;
            float mb = cb + 128;
            terms[x] = ((2 * ma * mb + c1) * (2 * covariance + c2)) /
                       ((ma * ma + mb * mb + c1) * (varianceA + varianceB + c2));
        }
        // Four running sums rather than one: each addition need not wait for the one before.
        double lineSums[4] = {0, 0, 0, 0};
        long x = 0;
        for (; x + 4 <= outWidth; x += 4) {
            for (int k = 0; k < 4; k++) {
                lineSums[k] += terms[x + k];
            }
        }
        for (; x < outWidth; x++) {
            lineSums[0] += terms[x];
        }
        sum += (lineSums[0] + lineSums[1]) + (lineSums[2] + lineSums[3]);
    }
    return sum / (static_cast<double>(outWidth) * (height - 2 * kRadius));
}
