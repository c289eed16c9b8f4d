// Unit tests of apercu's steps: the detail search, the reduction, the crop, the histogram.
#include <gtest/gtest.h>

#include "apercu.h"

namespace {

// One channel; samples are row after row, pixel (x, y) at y * width + x.
Image Grey(long width, long height, unsigned char value) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.samples.assign(static_cast<size_t>(width * height), value);
    return image;
}

// The 0/255 board has far more contrast than the 120/136 one at (8, 4), so the square of side 16
// must land exactly on (52, 28).
TEST(MostDetailedSquare, FindsTheTexturedPatchOfAFlatPicture) {
    Image image = Grey(100, 60, 128);
    // A checkerboard of 16 x 16 pixels at (52, 28), and a weaker one elsewhere.
    for (long y = 0; y < 16; y++) {
        for (long x = 0; x < 16; x++) {
            image.samples[(28 + y) * 100 + 52 + x] = (x + y) % 2 ? 0 : 255;
            image.samples[(4 + y) * 100 + 8 + x] = (x + y) % 2 ? 120 : 136;
        }
    }
    Corner corner = MostDetailedSquare(image, 16);
    EXPECT_EQ(corner.x, 52);
    EXPECT_EQ(corner.y, 28);
}

TEST(MostDetailedSquare, FlatOrSmallPicturesGiveTheFirstCorner) {
    // A flat picture ties every square, and the first corner wins. Side 500 exceeds the 30 x 20
    // picture.
    for (long side : {1L, 4L, 16L, 500L}) {
        Corner corner = MostDetailedSquare(Grey(30, 20, 7), side);
        EXPECT_EQ(corner.x, 0) << side;
        EXPECT_EQ(corner.y, 0) << side;
    }
    // A square larger than the picture is the whole picture.
    Image image = Grey(30, 20, 7);
    image.samples[19 * 30 + 29] = 200;
    Corner corner = MostDetailedSquare(image, 64);
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
}

TEST(ReductionFactor, IsTheSmallestThatFits) {
    struct Case {
        long width, largest, factor;
    } cases[] = {{5640, 720, 8}, {720, 720, 1}, {721, 720, 2}, {100, 720, 1}, {1440, 720, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(ReductionFactor(c.width, c.largest), c.factor) << c.width;
    }
}

TEST(Reduced, AveragesWholeAndPartialBlocksWithRounding) {
    // 5 x 3 grey, factor 2: blocks of 4, 2 (last column), 2 (last line) and 1 pixels.
    Image image = Grey(5, 3, 0);
    image.samples = {1,   2, 10, 20, 9, //
                     3,   5, 30, 41, 8, //
                     100, 0, 6,  7,  255};
    // The sizes round up, 3 x 2, and a mean ending in .5 rounds up. Factor 1 gives the picture
    // back unchanged.
    Image small = Reduced(image, 2);
    ASSERT_EQ(small.width, 3);
    ASSERT_EQ(small.height, 2);
    // (1+2+3+5)/4 = 2.75 -> 3; (10+20+30+41)/4 = 25.25 -> 25; (9+8)/2 = 8.5 -> 9;
    // (100+0)/2 = 50; (6+7)/2 = 6.5 -> 7; 255.
    EXPECT_EQ(small.samples, (std::vector<unsigned char>{3, 25, 9, 50, 7, 255}));
    EXPECT_EQ(Reduced(image, 1).samples, image.samples);

    // Colour channels are averaged apart.
    Image colour;
    colour.width = 2;
    colour.height = 1;
    colour.channels = 3;
    colour.samples = {10, 0, 255, 20, 1, 255};
    Image one = Reduced(colour, 2);
    // Each channel is averaged on its own: (10+20)/2 = 15, (0+1)/2 = 0.5 -> 1, and 255.
    EXPECT_EQ(one.samples, (std::vector<unsigned char>{15, 1, 255}));
}

TEST(Cropped, CutsTheSquareToThePicture) {
    Image image = Grey(6, 4, 0);
    for (size_t i = 0; i < image.samples.size(); i++) {
        // Each sample holds its index, so pixel (x, y) has the value y * 6 + x.
        image.samples[i] = static_cast<unsigned char>(i);
    }
    Image inside = Cropped(image, Corner{1, 1}, 2);
    EXPECT_EQ(inside.width, 2);
    EXPECT_EQ(inside.height, 2);
    EXPECT_EQ(inside.samples, (std::vector<unsigned char>{7, 8, 13, 14}));
    // A square of 5 at (4, 2) is cut to the 2 x 2 left in the picture: 2*6+4 = 16, 17, 22, 23.
    Image edge = Cropped(image, Corner{4, 2}, 5);
    EXPECT_EQ(edge.width, 2);
    EXPECT_EQ(edge.height, 2);
    EXPECT_EQ(edge.samples, (std::vector<unsigned char>{16, 17, 22, 23}));
}

TEST(JointHistogram, CountsThePairsAtEachPixel) {
    Image original = Grey(4, 1, 0);
    Image result = Grey(4, 1, 0);
    original.samples = {5, 5, 200, 5};
    result.samples = {4, 4, 255, 6};
    // Counts are indexed original * 256 + result. A total of 4 shows each of the four pixels is
    // counted once.
    std::vector<long long> counts = JointHistogram(original, result);
    EXPECT_EQ(counts[5 * 256 + 4], 2);
    EXPECT_EQ(counts[5 * 256 + 6], 1);
    EXPECT_EQ(counts[200 * 256 + 255], 1);
    long long total = 0;
    for (long long n : counts) {
        total += n;
    }
    EXPECT_EQ(total, 4);
}

} // namespace
