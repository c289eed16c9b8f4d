// The error figures: samples, mean squared error, PSNR, largest absolute error.
#include <cmath>
#include <cstdlib>

#include "qualite.h"

ErrorFigures CompareChannel(const Image& reference, const Image& result, int channel) {
    const unsigned char* a = reference.samples.data();
    const unsigned char* b = result.samples.data();
    size_t count = reference.samples.size();
    size_t first = channel < 0 ? 0 : static_cast<size_t>(channel);
    size_t step = channel < 0 ? 1 : static_cast<size_t>(reference.channels);
    // Integer sums are exact; 64 bits hold 65025 for each of 2^28 pixels of 3 channels.
    unsigned long long squared = 0;
    int largest = 0;
    for (size_t i = first; i < count; i += step) {
        int difference = std::abs(a[i] - b[i]);
        squared += static_cast<unsigned long long>(difference * difference);
        largest = difference > largest ? difference : largest;
    }
    ErrorFigures figures;
    figures.samples = static_cast<long long>((count - first + step - 1) / step);
    figures.meanSquared = figures.samples > 0 ? static_cast<double>(squared) / figures.samples : 0;
    figures.largest = largest;
    return figures;
}

double Psnr(double meanSquared) {
    if (meanSquared == 0) {
        return INFINITY;
    }
    return 10 * std::log10(255.0 * 255.0 / meanSquared);
}
