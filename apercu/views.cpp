// The two views of a large picture on the report: its reduced copy and a crop at full size.
#include "apercu.h"

long ReductionFactor(long width, long largest) {
    // Ceiling of width / largest, so the reduced width never exceeds largest. 1920 with 720 gives
    // 3 (640 columns), and 1441 also gives 3, since 2 would leave 721 columns.
    return width <= largest ? 1 : (width + largest - 1) / largest;
}

Image Reduced(const Image& image, long factor) {
    Image small;
    // Rounded up so the last block takes the leftover pixels. For example, 1000 columns with
    // factor 3 give 334 columns, the last made from one column.
    small.width = (image.width + factor - 1) / factor;
    small.height = (image.height + factor - 1) / factor;
    small.channels = image.channels;
    small.samples.resize(static_cast<size_t>(small.width * small.height * small.channels));
    long rowLength = small.width * small.channels;
    // Holds one sum per channel of each output column for one band of factor lines, and is reset
    // at each band.
    std::vector<unsigned long long> sums(rowLength);
    for (long by = 0; by < small.height; by++) {
        sums.assign(rowLength, 0);
        long lastLine = (by + 1) * factor < image.height ? (by + 1) * factor : image.height;
        for (long y = by * factor; y < lastLine; y++) {
            const unsigned char* line = image.samples.data() + y * image.width * image.channels;
            for (long x = 0; x < image.width; x++) {
                for (int c = 0; c < image.channels; c++) {
                    sums[(x / factor) * image.channels + c] += line[x * image.channels + c];
                }
            }
        }
        long lines = lastLine - by * factor;
        for (long bx = 0; bx < small.width; bx++) {
            long lastColumn = (bx + 1) * factor < image.width ? (bx + 1) * factor : image.width;
            // count is the number of pixels in this block, smaller at the right and bottom edges.
            // Adding count/2 rounds half up: a sum of 10 over 4 pixels gives 3.
            unsigned long long count = static_cast<unsigned long long>(lines) *
                                       static_cast<unsigned long long>(lastColumn - bx * factor);
            for (int c = 0; c < image.channels; c++) {
                unsigned long long sum = sums[bx * image.channels + c];
                small.samples[(by * small.width + bx) * image.channels + c] =
                    static_cast<unsigned char>((sum + count / 2) / count);
            }
        }
    }
    return small;
}

Image Cropped(const Image& image, Corner corner, long side) {
    Image crop;
    // Cut at the right edge: width 800, x 700 and side 256 give 100 columns. Views refuses a
    // corner outside the image before this call.
    crop.width = corner.x + side < image.width ? side : image.width - corner.x;
    crop.height = corner.y + side < image.height ? side : image.height - corner.y;
    crop.channels = image.channels;
    long rowLength = crop.width * crop.channels;
    crop.samples.resize(static_cast<size_t>(rowLength * crop.height));
    for (long y = 0; y < crop.height; y++) {
        const unsigned char* from =
            image.samples.data() + ((corner.y + y) * image.width + corner.x) * image.channels;
        std::copy(from, from + rowLength, crop.samples.begin() + y * rowLength);
    }
    return crop;
}
