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

} // namespace

double Ssim(const Image& reference, const Image& result) {
    long width = reference.width;
    long height = reference.height;
    if (width < kSide || height < kSide) {
        return NAN;
    }
    double weights[kSide];
    double total = 0;
    for (int k = -kRadius; k <= kRadius; k++) {
        weights[k + kRadius] = std::exp(-0.5 * k * k / (kSigma * kSigma));
        total += weights[k + kRadius];
    }
    for (double& weight : weights) {
        weight /= total;
    }

    // The window is separable: each line is first filtered along the line into a ring of the
    // last kSide filtered lines, then the ring is filtered across the lines. Only positions
    // whose window fits are computed.
    long outWidth = width - 2 * kRadius;
    std::vector<double> line(static_cast<size_t>(kSums) * width);
    std::vector<double> ring(static_cast<size_t>(kSide) * kSums * outWidth);
    std::vector<double> local(static_cast<size_t>(kSums) * outWidth);
    double sum = 0;
    for (long y = 0; y < height; y++) {
        const unsigned char* a = reference.samples.data() + y * width;
        const unsigned char* b = result.samples.data() + y * width;
        double* values[kSums];
        for (int s = 0; s < kSums; s++) {
            values[s] = line.data() + s * width;
        }
        for (long x = 0; x < width; x++) {
            double u = a[x];
            double v = b[x];
            values[0][x] = u;
            values[1][x] = v;
            values[2][x] = u * u;
            values[3][x] = v * v;
            values[4][x] = u * v;
        }
        double* filtered = ring.data() + (y % kSide) * kSums * outWidth;
        for (int s = 0; s < kSums; s++) {
            double* out = filtered + s * outWidth;
            const double* in = values[s];
            for (long x = 0; x < outWidth; x++) {
                out[x] = weights[0] * in[x];
            }
            for (int k = 1; k < kSide; k++) {
                double weight = weights[k];
                const double* shifted = in + k;
                for (long x = 0; x < outWidth; x++) {
                    out[x] += weight * shifted[x];
                }
            }
        }
        if (y < kSide - 1) {
            continue;
        }
        // Across the lines: the ring holds lines y - 10 to y.
        for (int s = 0; s < kSums; s++) {
            double* out = local.data() + s * outWidth;
            for (long x = 0; x < outWidth; x++) {
                out[x] = 0;
            }
            for (int k = 0; k < kSide; k++) {
                long source = (y - (kSide - 1) + k) % kSide;
                const double* in = ring.data() + (source * kSums + s) * outWidth;
                double weight = weights[k];
                for (long x = 0; x < outWidth; x++) {
                    out[x] += weight * in[x];
                }
            }
        }
        const double* meanA = local.data();
        const double* meanB = meanA + outWidth;
        const double* squareA = meanB + outWidth;
        const double* squareB = squareA + outWidth;
        const double* product = squareB + outWidth;
        double lineSum = 0;
        for (long x = 0; x < outWidth; x++) {
            double ma = meanA[x];
            double mb = meanB[x];
            double varianceA = squareA[x] - ma * ma;
            double varianceB = squareB[x] - mb * mb;
            double covariance = product[x] - ma * mb;
            lineSum += ((2 * ma * mb + kC1) * (2 * covariance + kC2)) /
                       ((ma * ma + mb * mb + kC1) * (varianceA + varianceB + kC2));
        }
        sum += lineSum;
    }
    return sum / (static_cast<double>(outWidth) * (height - 2 * kRadius));
}
