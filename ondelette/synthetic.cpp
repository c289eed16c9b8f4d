// A synthetic decomposition shaped like a smooth picture's, for the benchmarks of the coder.
#include <cmath>
#include <random>

#include "ondelette.h"

// A lowest band of means, and detail bands whose typical magnitude halves from each level to
// the next finer one, with random signs and many values near zero (a Laplacian law). The
// values are drawn row after row, so that a seed always gives the same decomposition.
void SyntheticPyramid(const Geometry& geometry, unsigned long seed, float* block) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    std::exponential_distribution<double> laplace(1.0);
    std::uniform_real_distribution<double> mean(0.0, std::ldexp(255.0, geometry.expos));
    for (long r = 0; r < geometry.lines; r++) {
        for (long c = 0; c < geometry.columns; c++) {
            int level = 0; // 0 for the lowest band, then 1 (coarsest) to expos (finest)
            while (level < geometry.expos &&
                   (r >= (geometry.lig << level) || c >= (geometry.col << level))) {
                level++;
            }
            double value;
            if (level == 0) {
                value = mean(random);
            } else {
                double magnitude = std::ldexp(16.0, geometry.expos - level) * laplace(random);
                value = random() & 1 ? magnitude : -magnitude;
            }
            block[c * geometry.lines + r] = static_cast<float>(value);
        }
    }
}
