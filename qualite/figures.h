// The quality figures of a result against its original, as qualite computes them: error
// figures per channel and together, PSNR, SSIM on luma. Shared with evaluer.
#pragma once

#include <string>

#include "images.h"

// The error figures of one channel, or of all channels together.
struct ErrorFigures {
    long long samples = 0;
    double meanSquared = 0; // mean squared error
    int largest = 0;        // largest absolute error
};

// The figures of each channel of two images of the same size and channels, in `channel`, and
// of all their channels together, in `all`.
void CompareChannels(const Image& reference, const Image& result, ErrorFigures* channel,
                     ErrorFigures* all);

// 10 log10(255^2 / MSE) in dB; infinity for identical images.
double Psnr(double meanSquared);

// PSNR as qualite prints it: 4 decimals, "inf" for identical images.
std::string PsnrText(double meanSquared);

// The mean SSIM of the luma of two images of the same size and channels (11 x 11 Gaussian window of
// deviation 1.5, K1 = 0.01, K2 = 0.03, L = 255) over the positions where the window lies wholly
// inside the image; NaN when the image is smaller than the window.
double Ssim(const Image& reference, const Image& result);

// Everything qualite prints: the figures of each channel (1 or 3) and of all together, and
// SSIM on luma.
struct QualityFigures {
    int channels = 0;
    ErrorFigures channel[3];
    ErrorFigures all;
    double ssim = 0;
};

// Computes every figure of two images of the same size and channels.
QualityFigures MeasureQuality(const Image& reference, const Image& result);
