// The error figures (samples, mean squared error, PSNR, largest absolute error) and the whole
// measurement of a pair.
#include <cmath>
#include <cstdlib>

#include "qualite.h"

void CompareChannels(const Image& reference, const Image& result, ErrorFigures* channel,
                     ErrorFigures* all) {
    int channels = reference.channels;
    size_t pixels = static_cast<size_t>(reference.width) * reference.height;
    const unsigned char* a = reference.samples.data();
    const unsigned char* b = result.samples.data();
    // Integer sums are exact. A block of pixels sums its squares in 32 bits (65025 x 4096
    // < 2^32) in a loop the compiler can vectorize, then adds them to the 64-bit totals.
    constexpr size_t kBlock = 4096;
    unsigned long long squared[3] = {0, 0, 0};
    int largest[3] = {0, 0, 0};
    for (size_t start = 0; start < pixels; start += kBlock) {
        size_t end = start + kBlock < pixels ? start + kBlock : pixels;
        for (int c = 0; c < channels; c++) {
            unsigned int blockSquared = 0;
            int blockLargest = 0;
            for (size_t i = start * channels + c; i < end * channels; i += channels) {
                int difference = std::abs(a[i] - b[i]);
                blockSquared += static_cast<unsigned int>(difference * difference);
                blockLargest = difference > blockLargest ? difference : blockLargest;
            }
            squared[c] += blockSquared;
            largest[c] = blockLargest > largest[c] ? blockLargest : largest[c];
        }
    }
    unsigned long long allSquared = 0;
    all->largest = 0;
    for (int c = 0; c < channels; c++) {
        channel[c].samples = static_cast<long long>(pixels);
        channel[c].meanSquared = pixels > 0 ? static_cast<double>(squared[c]) / pixels : 0;
        channel[c].largest = largest[c];
        allSquared += squared[c];
        all->largest = largest[c] > all->largest ? largest[c] : all->largest;
    }
    all->samples = static_cast<long long>(pixels) * channels;
    all->meanSquared = all->samples > 0 ? static_cast<double>(allSquared) / all->samples : 0;
}

double Psnr(double meanSquared) {
    if (meanSquared == 0) {
        return INFINITY;
    }
    return 10 * std::log10(255.0 * 255.0 / meanSquared);
}

QualityFigures MeasureQuality(const Image& reference, const Image& result) {
    QualityFigures figures;
    figures.channels = reference.channels;
    CompareChannels(reference, result, figures.channel, &figures.all);
    figures.ssim = Ssim(reference, result);
    return figures;
}
