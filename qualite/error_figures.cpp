// The error figures (samples, mean squared error, PSNR, largest absolute error) and the whole
// measurement of a pair.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "figures.h"

void CompareChannels(const Image& reference, const Image& result, ErrorFigures* channel,
                     ErrorFigures* all) {
    int channels = reference.channels;
    size_t count = reference.samples.size();
    const unsigned char* a = reference.samples.data();
    const unsigned char* b = result.samples.data();
    // The samples are summed in kLanes running sums, lane l taking samples l, l + kLanes, ...:
    // kLanes is a multiple of 3, so every lane holds one channel, and the loop over the lanes
    // is one the compiler turns into vector instructions. A block of kBlock samples fits the
    // 32-bit lanes (65025 x 256 < 2^32); its lanes then go to 64-bit totals, which are exact.
    constexpr size_t kLanes = 48;
    constexpr size_t kBlock = kLanes * 256;
    unsigned long long squared[kLanes] = {};
    int largest[kLanes] = {};
    size_t whole = count - count % kLanes;
    for (size_t start = 0; start < whole; start += kBlock) {
        size_t end = start + kBlock < whole ? start + kBlock : whole;
        unsigned int blockSquared[kLanes] = {};
        int blockLargest[kLanes] = {};
        for (size_t i = start; i < end; i += kLanes) {
            for (size_t l = 0; l < kLanes; l++) {
                int difference = a[i + l] - b[i + l];
                difference = difference < 0 ? -difference : difference;
                blockSquared[l] += static_cast<unsigned int>(difference * difference);
                blockLargest[l] = difference > blockLargest[l] ? difference : blockLargest[l];
            }
        }
        for (size_t l = 0; l < kLanes; l++) {
            squared[l] += blockSquared[l];
            largest[l] = blockLargest[l] > largest[l] ? blockLargest[l] : largest[l];
        }
    }
    for (size_t i = whole; i < count; i++) {
        int difference = std::abs(a[i] - b[i]);
        squared[i - whole] += static_cast<unsigned long long>(difference * difference);
        largest[i - whole] = difference > largest[i - whole] ? difference : largest[i - whole];
    }

    size_t pixels = count / channels;
    unsigned long long allSquared = 0;
    all->largest = 0;
    for (int c = 0; c < channels; c++) {
        unsigned long long channelSquared = 0;
        int channelLargest = 0;
        for (size_t l = c; l < kLanes; l += channels) {
            channelSquared += squared[l];
            channelLargest = largest[l] > channelLargest ? largest[l] : channelLargest;
        }
        channel[c].samples = static_cast<long long>(pixels);
        channel[c].meanSquared = pixels > 0 ? static_cast<double>(channelSquared) / pixels : 0;
        channel[c].largest = channelLargest;
        allSquared += channelSquared;
        all->largest = channelLargest > all->largest ? channelLargest : all->largest;
    }
    all->samples = static_cast<long long>(count);
    all->meanSquared = count > 0 ? static_cast<double>(allSquared) / count : 0;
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

std::string PsnrText(double meanSquared) {
    double psnr = Psnr(meanSquared);
    if (std::isinf(psnr)) {
        return "inf";
    }
    char text[32];
    snprintf(text, sizeof text, "%.4f", psnr);
    return text;
}
