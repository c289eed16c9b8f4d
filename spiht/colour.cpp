// The colour transform of the codec: RGB to luma and colour differences into the coded
// blocks (extended by reflection beyond the picture), and back to 8-bit RGB.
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

void ColourToBlocks(const Image& image, const Geometry& geometry, float* blocks[3]) {
    std::vector<long> sourceLine = ReflectionTable(geometry.lines, geometry.originLines);
    std::vector<long> sourceColumn = ReflectionTable(geometry.columns, geometry.originColumns);
    for (long c = 0; c < geometry.columns; c++) {
        size_t offset = static_cast<size_t>(c) * geometry.lines;
        for (long l = 0; l < geometry.lines; l++) {
            const unsigned char* pixel =
                &image.samples[(sourceLine[l] * geometry.originColumns + sourceColumn[c]) * 3];
            double red = pixel[0], green = pixel[1], blue = pixel[2];
            blocks[0][offset + l] =
                static_cast<float>(0.299 * red + 0.587 * green + 0.114 * blue - 128.0);
            blocks[1][offset + l] =
                static_cast<float>(-0.168736 * red - 0.331264 * green + 0.5 * blue);
            blocks[2][offset + l] =
                static_cast<float>(0.5 * red - 0.418688 * green - 0.081312 * blue);
        }
    }
}

void BlocksToColour(float* const blocks[3], const Geometry& geometry, Image* image) {
    image->width = geometry.originColumns;
    image->height = geometry.originLines;
    image->channels = 3;
    image->samples.resize(static_cast<size_t>(image->width) * image->height * 3);
    for (long c = 0; c < geometry.originColumns; c++) {
        size_t offset = static_cast<size_t>(c) * geometry.lines;
        for (long l = 0; l < geometry.originLines; l++) {
            double luma = blocks[0][offset + l];
            double blueDifference = blocks[1][offset + l];
            double redDifference = blocks[2][offset + l];
            unsigned char* pixel = &image->samples[(l * geometry.originColumns + c) * 3];
            pixel[0] = PixelValue(luma + 1.402 * redDifference);
            pixel[1] = PixelValue(luma - 0.344136 * blueDifference - 0.714136 * redDifference);
            pixel[2] = PixelValue(luma + 1.772 * blueDifference);
        }
    }
}
