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

void BlocksToColour(float* const blocks[3], const Geometry& geometry, Image* image) {
    image->width = geometry.originColumns;
    image->height = geometry.originLines;
    image->channels = 3;
    image->samples.resize(static_cast<size_t>(image->width) * image->height * 3);
    for (long first = 0; first < geometry.originColumns; first += kStrip) {
        long last = std::min(first + kStrip, geometry.originColumns);
        for (long l = 0; l < geometry.originLines; l++) {
            unsigned char* line = &image->samples[l * geometry.originColumns * 3];
            for (long c = first; c < last; c++) {
                size_t at = static_cast<size_t>(c) * geometry.lines + l;
                double luma = blocks[0][at];
                double blueDifference = blocks[1][at];
                double redDifference = blocks[2][at];
                unsigned char* pixel = line + c * 3;
                pixel[0] = PixelValue(luma + 1.402 * redDifference);
                pixel[1] = PixelValue(luma - 0.344136 * blueDifference - 0.714136 * redDifference);
                pixel[2] = PixelValue(luma + 1.772 * blueDifference);
            }
        }
    }
}
