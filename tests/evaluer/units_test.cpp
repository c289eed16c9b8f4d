// Unit tests of evaluer: the Bjøntegaard figures on curves with a known answer, the JPEG 2000
// round trip, and the lines of the per-picture files.
#include <gtest/gtest.h>

#include <cmath>

#include "evaluer.h"

namespace {

// Rates in bits per pixel and PSNR of a plausible curve, the reference of the cases below.
const std::vector<double> kBpp = {0.1, 0.2, 0.3, 0.5, 0.75, 1, 1.5, 2};
const std::vector<double> kPsnr = {26.1, 28.3, 29.8, 32.3, 34.5, 36.5, 39.8, 42.2};

TEST(Bjontegaard, KnownAnswers) {
    struct Case {
        const char* what;
        double shiftDb;    // added to every PSNR of the test curve
        double rateFactor; // every rate of the test curve multiplied by it
        double psnr, rate; // the answer: BD-PSNR in dB, BD-rate in % (NaN: not checked)
    };
    const Case cases[] = {
        {"same curve", 0, 1, 0, 0},
        {"shifted up by 0.75 dB", 0.75, 1, 0.75, NAN},
        {"shifted down by 2 dB", -2, 1, -2, NAN},
        {"rates times 1.25", 0, 1.25, NAN, 25},
        {"rates times 0.8", 0, 0.8, NAN, -20},
    };
    for (const Case& c : cases) {
        std::vector<double> bpp, psnr;
        for (size_t i = 0; i < kBpp.size(); i++) {
            bpp.push_back(kBpp[i] * c.rateFactor);
            psnr.push_back(kPsnr[i] + c.shiftDb);
        }
        BdFigures figures = Bjontegaard(kBpp, kPsnr, bpp, psnr);
        if (!std::isnan(c.psnr)) {
            EXPECT_NEAR(figures.psnr, c.psnr, 1e-9) << c.what;
        }
        if (!std::isnan(c.rate)) {
            EXPECT_NEAR(figures.rate, c.rate, 1e-9) << c.what;
        }
    }
}

// Worked by hand. Reference: log10 rates 0, 1, 2, PSNR 30, 34, 36. Secants 4 and 2; the middle
// slope is their harmonic mean with weights 3 and 3, 8/3; the end slopes by the three-point
// formula, ((2 + 1) 4 - 2) / 2 = 5 and ((2 + 1) 2 - 4) / 2 = 1. A Hermite piece of width 1
// integrates to (y0 + y1) / 2 + (d0 - d1) / 12: 32 + 7/36 and 35 + 5/36, in all 67 + 1/3. The
// test curve 31, 33.5, 36 is a straight line (its interpolant too): 67 over [0, 2]. The mean
// difference is (67 - 67 - 1/3) / 2 = -1/6 dB.
TEST(Bjontegaard, HandWorkedCubicFit) {
    std::vector<double> bpp = {1, 10, 100};
    BdFigures figures = Bjontegaard(bpp, {30, 34, 36}, bpp, {31, 33.5, 36});
    EXPECT_NEAR(figures.psnr, -1.0 / 6, 1e-12);
    EXPECT_NEAR(PchipMean({0, 1, 2}, {30, 34, 36}, 0, 2), (67 + 1.0 / 3) / 2, 1e-12);
    // Over a part of a piece, the same cubic: on [0, 0.5] of 30 + 5s + c2 s^2 + c3 s^3 with
    // c2 = (12 - 10 - 8/3) = -2/3 and c3 = (5 + 8/3 - 8) = -1/3.
    double part = 30 * 0.5 + 5 * 0.125 - 2.0 / 3 * 0.125 / 3 - 1.0 / 3 * 0.0625 / 4;
    EXPECT_NEAR(PchipMean({0, 1, 2}, {30, 34, 36}, 0, 0.5), part / 0.5, 1e-12);
}

TEST(Bjontegaard, OnlyTheOverlapCountsAndNoOverlapIsNoFigure) {
    // Straight lines in log rate (their interpolants too): a test curve 1 dB above the reference
    // over the upper half of its rates only is 1 dB above over the overlap.
    std::vector<double> line, bpp(kBpp.begin() + 4, kBpp.end()), psnr;
    for (double b : kBpp) {
        line.push_back(40 + 10 * std::log10(b));
    }
    for (double b : bpp) {
        psnr.push_back(41 + 10 * std::log10(b));
    }
    EXPECT_NEAR(Bjontegaard(kBpp, line, bpp, psnr).psnr, 1, 1e-9);
    // Disjoint rates and a curve of one point give no figure; infinite PSNR is left out.
    EXPECT_TRUE(std::isnan(Bjontegaard({0.1, 0.2}, {30, 31}, {1, 2}, {40, 41}).psnr));
    EXPECT_TRUE(std::isnan(Bjontegaard({0.1, 0.2}, {30, 31}, {0.15}, {40}).psnr));
    EXPECT_NEAR(Bjontegaard({0.1, 0.2, 8}, {30, 31, INFINITY}, {0.1, 0.2}, {30.5, 31.5}).psnr, 0.5,
                1e-12);
}

TEST(Jpeg2000, CodesWithinTheRateAndDecodesTheSameSize) {
    for (int channels : {1, 3}) {
        Image image;
        image.width = 80;
        image.height = 48;
        image.channels = channels;
        for (long i = 0; i < image.width * image.height * channels; i++) {
            image.samples.push_back(static_cast<unsigned char>((i * 7 + (i / 80) * 3) % 251));
        }
        std::vector<unsigned char> stream;
        std::string message;
        ASSERT_TRUE(CodeJpeg2000(image, 3, 1.0, &stream, &message)) << message;
        // Whole codestream: its markers open and close it.
        ASSERT_GT(stream.size(), 4u);
        EXPECT_EQ(stream[0], 0xff);
        EXPECT_EQ(stream[1], 0x4f);
        EXPECT_EQ(stream[stream.size() - 2], 0xff);
        EXPECT_EQ(stream[stream.size() - 1], 0xd9);
        EXPECT_LE(stream.size(), 80u * 48 / 8 * 105 / 100);
        Image decoded;
        ASSERT_TRUE(DecodeJpeg2000(stream, &decoded, &message)) << message;
        EXPECT_EQ(decoded.width, 80);
        EXPECT_EQ(decoded.height, 48);
        EXPECT_EQ(decoded.channels, channels);
    }
    std::vector<unsigned char> garbage = {0xff, 0x4f, 0xff, 0x51, 0, 1, 2};
    Image decoded;
    std::string message;
    EXPECT_FALSE(DecodeJpeg2000(garbage, &decoded, &message));
    EXPECT_EQ(message.rfind("JPEG 2000 : le decodage a echoue", 0), 0u) << message;
}

TEST(PointLines, ReadBackAsWritten) {
    Point point;
    point.image = "photo.png";
    point.method = "arith-53";
    point.rate = 0.75;
    point.bytes = 36864;
    point.bpp = 0.75;
    point.psnr = INFINITY;
    point.ssim = NAN;
    point.codingSeconds = 0.25;
    point.decodingSeconds = 0.125;
    point.made = "prefixe";
    std::string line = PointLine(point);
    EXPECT_EQ(line, "photo.png\tarith-53\t0.75\t36864\t0.750000\tinf\tnan\t0.250000\t0.125000\t"
                    "prefixe");
    Point back;
    ASSERT_TRUE(ParsePointLine(line, &back));
    EXPECT_EQ(PointLine(back), line);
    EXPECT_FALSE(ParsePointLine("photo.png\tautre\t0.75\t1\t1\t1\t1\t1\t1\tcodage", &back));
    EXPECT_FALSE(ParsePointLine("photo.png\tarith-53\t0.75", &back));
}

} // namespace
