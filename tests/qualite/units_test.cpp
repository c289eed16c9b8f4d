// Tests of qualite's figures: error figures on hand-worked images, SSIM against reference
// figures computed independently.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "qualite.h"

namespace {

Image GreyImage(long width, long height, const std::function<int(long, long)>& sample) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    for (long y = 0; y < height; y++) {
        for (long x = 0; x < width; x++) {
            image.samples.push_back(static_cast<unsigned char>(sample(x, y)));
        }
    }
    return image;
}

Image ReadSample(const std::string& text, long columns) {
    ImageName name;
    Image image;
    std::string message;
    EXPECT_TRUE(ParseImageName(text, &name, &message) &&
                ReadImage(name, columns, 0, &image, &message))
        << message;
    return image;
}

TEST(ErrorFigures, PerChannelAndTogether) {
    Image reference, result;
    reference.width = result.width = 2;
    reference.height = result.height = 1;
    reference.channels = result.channels = 3;
    reference.samples = {10, 20, 30, 40, 50, 60};
    result.samples = {10, 22, 27, 40, 50, 70};
    struct Case {
        int channel; // -1: all together
        long long samples;
        double meanSquared;
        int largest;
    };
    std::vector<Case> cases = {
        {0, 2, 0, 0}, {1, 2, 2, 2}, {2, 2, 54.5, 10}, {-1, 6, 113.0 / 6, 10}};
    // Errors of either sign count by their size: the figures are the same both ways.
    for (bool swap : {false, true}) {
        ErrorFigures channel[3], all;
        CompareChannels(swap ? result : reference, swap ? reference : result, channel, &all);
        for (const Case& c : cases) {
            const ErrorFigures& figures = c.channel < 0 ? all : channel[c.channel];
            EXPECT_EQ(figures.samples, c.samples) << c.channel;
            EXPECT_DOUBLE_EQ(figures.meanSquared, c.meanSquared) << c.channel;
            EXPECT_EQ(figures.largest, c.largest) << c.channel;
        }
    }
}

TEST(ErrorFigures, SumsCarryAcrossBlocksOfPixels) {
    // 90000 grey pixels at the largest error: the sum of squares passes 2^32.
    Image white = GreyImage(300, 300, [](long, long) { return 255; });
    Image black = GreyImage(300, 300, [](long, long) { return 0; });
    ErrorFigures channel[3], all;
    CompareChannels(white, black, channel, &all);
    EXPECT_EQ(all.samples, 90000);
    EXPECT_DOUBLE_EQ(all.meanSquared, 65025);
    EXPECT_EQ(all.largest, 255);
    EXPECT_DOUBLE_EQ(channel[0].meanSquared, 65025);
}

TEST(ErrorFigures, LanesAndTailAgreeWithAPlainCount) {
    // 131 x 97 colour pixels: several blocks of lanes and a tail of 38123 mod 48 = 11 samples.
    Image a, b;
    a.width = b.width = 131;
    a.height = b.height = 97;
    a.channels = b.channels = 3;
    unsigned int state = 12345;
    for (long i = 0; i < 131 * 97 * 3; i++) {
        state = state * 1103515245 + 12345;
        a.samples.push_back(static_cast<unsigned char>(state >> 16));
        b.samples.push_back(static_cast<unsigned char>(state >> 24));
    }
    // The last sample, in the tail, holds an error of 255 in blue alone.
    a.samples.back() = 0;
    b.samples.back() = 255;
    ErrorFigures channel[3], all;
    CompareChannels(a, b, channel, &all);
    long long total = 0;
    int totalLargest = 0;
    for (int c = 0; c < 3; c++) {
        long long sum = 0;
        int largest = 0;
        for (size_t i = c; i < a.samples.size(); i += 3) {
            int d = std::abs(a.samples[i] - b.samples[i]);
            sum += d * d;
            largest = std::max(largest, d);
        }
        EXPECT_DOUBLE_EQ(channel[c].meanSquared, static_cast<double>(sum) / (131 * 97)) << c;
        EXPECT_EQ(channel[c].largest, largest) << c;
        total += sum;
        totalLargest = std::max(totalLargest, largest);
    }
    EXPECT_EQ(all.samples, 131 * 97 * 3);
    EXPECT_DOUBLE_EQ(all.meanSquared, static_cast<double>(total) / (131 * 97 * 3));
    EXPECT_EQ(all.largest, totalLargest);
    EXPECT_EQ(channel[2].largest, 255);
}

TEST(ErrorFigures, Psnr) {
    EXPECT_TRUE(std::isinf(Psnr(0)));
    EXPECT_DOUBLE_EQ(Psnr(65025), 0);
    EXPECT_DOUBLE_EQ(Psnr(650.25), 20);
    EXPECT_NEAR(Psnr(1), 48.1308, 5e-5);
}

TEST(Ssim, AgreesWithTheReferenceFigures) {
    // The references are scikit-image 0.19's structural_similarity(a, b, gaussian_weights=True,
    // sigma=1.5, use_sample_covariance=False, data_range=255) on the same images as float64
    // arrays, the colour photograph taken to its luma by (299 R + 587 G + 114 B + 500) // 1000.
    Image camera = ReadSample("gris:" SAMPLES_DIR "/camera.raw", 512);
    Image quantized = camera;
    for (unsigned char& v : quantized.samples) {
        v = static_cast<unsigned char>(v / 32 * 32 + 16);
    }
    Image negative = camera;
    for (unsigned char& v : negative.samples) {
        v = static_cast<unsigned char>(255 - v);
    }
    // Each odd column takes the pixel on its left; the colour pair's luma is the grey pair.
    Image colour = ReadSample(SAMPLES_DIR "/coffee.png", 0);
    Image colourDoubled = colour;
    for (size_t i = 0; i < colour.samples.size(); i++) {
        long x = static_cast<long>(i / 3) % colour.width;
        colourDoubled.samples[i] = colour.samples[x % 2 ? i - 3 : i];
    }
    Image coffee = colour;
    ConvertToGrey(&coffee);
    Image doubled = colourDoubled;
    ConvertToGrey(&doubled);
    // 11 columns: the window fits in one column of positions only.
    Image narrowA = GreyImage(11, 13, [](long x, long y) { return (x * 37 + y * 91) % 256; });
    Image narrowB = GreyImage(11, 13, [](long x, long y) { return (x * x * 5 + y * 3) % 256; });
    struct Case {
        const char* what;
        const Image& a;
        const Image& b;
        double reference;
    };
    std::vector<Case> cases = {
        {"camera quantized to 8 levels", camera, quantized, 0.8345573346360622},
        {"camera negative", camera, negative, -0.09425946802792774},
        {"coffee with doubled columns", coffee, doubled, 0.8823496294746432},
        {"the same in colour, through luma", colour, colourDoubled, 0.8823496294746432},
        {"11 x 13 patterns", narrowA, narrowB, -0.09701191926537694},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Ssim(c.a, c.b), c.reference, 5e-5) << c.what;
    }
    EXPECT_DOUBLE_EQ(Ssim(coffee, coffee), 1);
}

TEST(Ssim, UndefinedBelowTheWindow) {
    auto flat = [](long, long) { return 7; };
    EXPECT_TRUE(std::isnan(Ssim(GreyImage(10, 40, flat), GreyImage(10, 40, flat))));
    EXPECT_TRUE(std::isnan(Ssim(GreyImage(40, 10, flat), GreyImage(40, 10, flat))));
    EXPECT_DOUBLE_EQ(Ssim(GreyImage(11, 11, flat), GreyImage(11, 11, flat)), 1);
}

} // namespace
