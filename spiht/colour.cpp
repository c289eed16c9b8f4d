// The colour transform of the codec: RGB to luma and colour differences into the coded
// blocks (extended by reflection beyond the picture), and back to 8-bit RGB.
#include <algorithm>

#include "codec.h"

bool ChannelsEqual(const Image& image) {
    if (image.channels != 3) {
        return true;
    }
    size_t count = image.samples.size();
    for (size_t i = 0; i < count; i += 3) {
        if (image.samples[i] != image.samples[i + 1] || image.samples[i] != image.samples[i + 2]) {
            return false;
        }
    }
    return true;
}

namespace {

// The coded block extends the picture by repeating its last line and column: the extension
// is then flat, and its detail coefficients cost next to nothing, where a mirrored copy of the
// picture's edge would cost as much as the picture itself.
std::vector<long> RepetitionTable(long coded, long origin) {
    std::vector<long> sources(coded);
    for (long k = 0; k < coded; k++) {
        sources[k] = k < origin ? k : origin - 1;
    }
    return sources;
}

} // namespace

// The block is held column after column and the picture line after line: both are walked
// a strip of kStrip columns at a time, so that neither side jumps across the whole memory at
// every sample.
constexpr long kStrip = 32;

void GreyToBlock(const Image& image, const Geometry& geometry, float* block) {
    std::vector<long> sourceLine = RepetitionTable(geometry.lines, geometry.originLines);
    std::vector<long> sourceColumn = RepetitionTable(geometry.columns, geometry.originColumns);
    for (long first = 0; first < geometry.columns; first += kStrip) {
        long last = std::min(first + kStrip, geometry.columns);
        for (long l = 0; l < geometry.lines; l++) {
            const unsigned char* line =
                &image.samples[sourceLine[l] * geometry.originColumns * image.channels];
            for (long c = first; c < last; c++) {
                block[static_cast<size_t>(c) * geometry.lines + l] =
                    line[sourceColumn[c] * image.channels] - 128.0f;
            }
        }
    }
}

void ColourToBlocks(const Image& image, const Geometry& geometry, float* blocks[3]) {
    std::vector<long> sourceLine = RepetitionTable(geometry.lines, geometry.originLines);
    std::vector<long> sourceColumn = RepetitionTable(geometry.columns, geometry.originColumns);
    for (long first = 0; first < geometry.columns; first += kStrip) {
        long last = std::min(first + kStrip, geometry.columns);
        for (long l = 0; l < geometry.lines; l++) {
            const unsigned char* line = &image.samples[sourceLine[l] * geometry.originColumns * 3];
            for (long c = first; c < last; c++) {
                const unsigned char* pixel = line + sourceColumn[c] * 3;
                size_t at = static_cast<size_t>(c) * geometry.lines + l;
                double red = pixel[0], green = pixel[1], blue = pixel[2];
                blocks[0][at] =
                    static_cast<float>(0.299 * red + 0.587 * green + 0.114 * blue - 128.0);
                blocks[1][at] = static_cast<float>(-0.168736 * red - 0.331264 * green + 0.5 * blue);
                blocks[2][at] = static_cast<float>(0.5 * red - 0.418688 * green - 0.081312 * blue);
            }
        }
    }
}

namespace {

// PixelValue without a branch, so that a run of samples goes through vector instructions: the
// same value for every input (not-a-number fails the first test and gives 0).
inline unsigned char PixelValueOf(double value) {
    double shifted = value + 128.5;
    double held = shifted >= 0 ? shifted : 0.0;
    held = held >= 255 ? 255.0 : held;
    return static_cast<unsigned char>(static_cast<int>(held));
}

constexpr long kRun = 64;

// A run of luma and colour-difference values to RGB, each channel apart.
WIDE_VECTORS void RunToRgb(const float* __restrict luma, const float* __restrict blueDifference,
                           const float* __restrict redDifference, long count,
                           unsigned char* __restrict red, unsigned char* __restrict green,
                           unsigned char* __restrict blue) {
    for (long i = 0; i < count; i++) {
        double y = luma[i], cb = blueDifference[i], cr = redDifference[i];
        red[i] = PixelValueOf(y + 1.402 * cr);
        green[i] = PixelValueOf(y - 0.344136 * cb - 0.714136 * cr);
        blue[i] = PixelValueOf(y + 1.772 * cb);
    }
}

} // namespace

// Pixel after pixel in the block's order, so that each 3-byte pixel lands where the luma block
// has already been read: pixel k of the picture (column after column) takes bytes 3k to 3k + 2,
// which hold luma values of index k or less. A run of pixels is converted whole before any of
// it is written, and the luma of later runs starts at byte 4k or beyond.
void BlocksToColumnPixels(float* const blocks[3], const Geometry& geometry) {
    unsigned char* pixels = reinterpret_cast<unsigned char*>(blocks[0]);
    unsigned char red[kRun], green[kRun], blue[kRun];
    size_t k = 0;
    for (long c = 0; c < geometry.originColumns; c++) {
        size_t at = static_cast<size_t>(c) * geometry.lines;
        for (long l = 0; l < geometry.originLines; l += kRun) {
            long count = std::min(kRun, geometry.originLines - l);
            RunToRgb(blocks[0] + at + l, blocks[1] + at + l, blocks[2] + at + l, count, red, green,
                     blue);
            unsigned char* pixel = pixels + 3 * k;
            for (long i = 0; i < count; i++) {
                pixel[3 * i] = red[i];
                pixel[3 * i + 1] = green[i];
                pixel[3 * i + 2] = blue[i];
            }
            k += static_cast<size_t>(count);
        }
    }
}

void ColumnPixelsToImage(const unsigned char* pixels, const Geometry& geometry, Image* image) {
    image->width = geometry.originColumns;
    image->height = geometry.originLines;
    image->channels = 3;
    image->samples.resize(static_cast<size_t>(image->width) * image->height * 3);
    for (long first = 0; first < geometry.originColumns; first += kStrip) {
        long last = std::min(first + kStrip, geometry.originColumns);
        for (long l = 0; l < geometry.originLines; l++) {
            unsigned char* line = &image->samples[l * geometry.originColumns * 3];
            for (long c = first; c < last; c++) {
                const unsigned char* pixel =
                    pixels + 3 * (static_cast<size_t>(c) * geometry.originLines + l);
                line[c * 3] = pixel[0];
                line[c * 3 + 1] = pixel[1];
                line[c * 3 + 2] = pixel[2];
            }
        }
    }
}
