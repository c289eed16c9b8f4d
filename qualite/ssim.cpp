// SSIM on grey images: Gaussian-weighted local means, variances and covariance over an 11 x 11
// window, averaged over the positions where the window lies wholly inside the image.
#include <cmath>
#include <vector>

#include "qualite.h"

namespace {

constexpr int kRadius = 5;
constexpr int kSide = 2 * kRadius + 1;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

// The five local sums of a window: x, y, x^2, y^2, x y.
constexpr int kSums = 5;

// One filter pass of the symmetric window over `count` outputs: out[i] is the weighted sum of
// in[i] to in[i + 2 kRadius] (along a line), or of the kSide lines the ring holds (across).
void FilterAlong(const float* in, float* out, long count, const float* weights) {
    for (long i = 0; i < count; i++) {
        out[i] = weights[kRadius] * in[i + kRadius];
    }
    for (int k = 0; k < kRadius; k++) {
        float weight = weights[k];
        const float* left = in + k;
        const float* right = in + 2 * kRadius - k;
        for (long i = 0; i < count; i++) {
            out[i] += weight * (left[i] + right[i]);
        }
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
    double sum = 0;
    for (long y = 0; y < height; y++) {
        const unsigned char* a = reference.samples.data() + y * width;
        const unsigned char* b = result.samples.data() + y * width;
        float* values = line.data();
        for (long x = 0; x < width; x++) {
            float u = static_cast<float>(a[x] - 128);
            float v = static_cast<float>(b[x] - 128);
            values[x] = u;
            values[width + x] = v;
            values[2 * width + x] = u * u;
            values[3 * width + x] = v * v;
            values[4 * width + x] = u * v;
        }
        float* filtered = ring.data() + (y % kSide) * kSums * outWidth;
        for (int s = 0; s < kSums; s++) {
            FilterAlong(values + s * width, filtered + s * outWidth, outWidth, weights);
        }
        if (y < kSide - 1) {
            continue;
        }
        // Across the lines: the ring holds lines y - 10 to y; line y - 10 + k is weighted by
        // weights[k], and the window is symmetric.
        for (int s = 0; s < kSums; s++) {
            float* out = local.data() + s * outWidth;
            const float* middle = ring.data() + (((y - kRadius) % kSide) * kSums + s) * outWidth;
            for (long x = 0; x < outWidth; x++) {
                out[x] = weights[kRadius] * middle[x];
            }
            for (int k = 0; k < kRadius; k++) {
                const float* top =
                    ring.data() + (((y - 2 * kRadius + k) % kSide) * kSums + s) * outWidth;
                const float* bottom = ring.data() + (((y - k) % kSide) * kSums + s) * outWidth;
                float weight = weights[k];
                for (long x = 0; x < outWidth; x++) {
                    out[x] += weight * (top[x] + bottom[x]);
                }
            }
        }
        const float* meanA = local.data();
        const float* meanB = meanA + outWidth;
        const float* squareA = meanB + outWidth;
        const float* squareB = squareA + outWidth;
        const float* product = squareB + outWidth;
        double lineSum = 0;
        for (long x = 0; x < outWidth; x++) {
            double ca = meanA[x];
            double cb = meanB[x];
            double varianceA = squareA[x] - ca * ca;
            double varianceB = squareB[x] - cb * cb;
            double covariance = product[x] - ca * cb;
            double ma = ca + 128;
            double mb = cb + 128;
            lineSum += ((2 * ma * mb + kC1) * (2 * covariance + kC2)) /
                       ((ma * ma + mb * mb + kC1) * (varianceA + varianceB + kC2));
        }
        sum += lineSum;
    }
    return sum / (static_cast<double>(outWidth) * (height - 2 * kRadius));
}
