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

// Pixel after pixel in the block's order, so that each 3-byte pixel lands where the luma block
// has already been read: pixel k of the picture (column after column) takes bytes 3k to 3k + 2,
// which hold luma values of index k or less, and the luma at k is read before they are written.
void BlocksToColumnPixels(float* const blocks[3], const Geometry& geometry) {
    unsigned char* pixels = reinterpret_cast<unsigned char*>(blocks[0]);
    size_t k = 0;
    for (long c = 0; c < geometry.originColumns; c++) {
        size_t at = static_cast<size_t>(c) * geometry.lines;
        for (long l = 0; l < geometry.originLines; l++, at++, k++) {
            double luma = blocks[0][at];
            double blueDifference = blocks[1][at];
            double redDifference = blocks[2][at];
            unsigned char* pixel = pixels + 3 * k;
            pixel[0] = PixelValue(luma + 1.402 * redDifference);
            pixel[1] = PixelValue(luma - 0.344136 * blueDifference - 0.714136 * redDifference);
            pixel[2] = PixelValue(luma + 1.772 * blueDifference);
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
