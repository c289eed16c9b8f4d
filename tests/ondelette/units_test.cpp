// Unit tests of ondelette's steps: each filter against direct convolution with its published
// taps, the pyramid against a plain reference, where a single coefficient lands, the coded
// size, the reflection and rounding at the edges, the stream's bytes, and exact round trips.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "ondelette.h"

namespace {

const double root2 = std::sqrt(2.0);

// A filter as the taps of its low-pass output (centred on sample 2i) and of its high-pass
// output (centred on sample 2i + 1), written out from the published filter values rather than
// derived from the lifting steps.
struct Taps {
    Filter filter;
    const char* name;
    std::vector<std::pair<int, double>> low;
    std::vector<std::pair<int, double>> high;
};

std::vector<std::pair<int, double>> Symmetric(const std::vector<double>& fromCentre, double scale) {
    std::vector<std::pair<int, double>> taps;
    for (size_t k = 0; k < fromCentre.size(); k++) {
        taps.push_back({static_cast<int>(k), fromCentre[k] * scale});
        if (k != 0) {
            taps.push_back({-static_cast<int>(k), fromCentre[k] * scale});
        }
    }
    return taps;
}

std::vector<Taps> AllTaps() {
    return {
        {Filter97, "97",
         Symmetric({0.6029490182363579, 0.2668641184428723, -0.07822326652898785,
                    -0.01686411844287495, 0.02674875741080976},
                   root2),
         Symmetric(
             {1.115087052456994, -0.5912717631142470, -0.05754352622849957, 0.09127176311424948},
             1 / root2)},
        {Filter53, "53", Symmetric({0.75, 0.25, -0.125}, root2), Symmetric({1, -0.5}, 1 / root2)},
        {FilterHaar, "haar", {{0, 1 / root2}, {1, 1 / root2}}, {{-1, 1 / root2}, {0, -1 / root2}}},
    };
}

long Mirror(long index, long count) {
    if (count == 1) {
        return 0;
    }
    while (index < 0 || index >= count) {
        index = index < 0 ? -index : 2 * (count - 1) - index;
    }
    return index;
}

// One level by convolution over the symmetrically extended signal: low half, then high half.
std::vector<double> Convolve(const std::vector<double>& x, const Taps& taps) {
    long n = x.size();
    std::vector<double> out(n, 0.0);
    for (long i = 0; i < n / 2; i++) {
        for (auto [offset, weight] : taps.low) {
            out[i] += weight * x[Mirror(2 * i + offset, n)];
        }
        for (auto [offset, weight] : taps.high) {
            out[n / 2 + i] += weight * x[Mirror(2 * i + 1 + offset, n)];
        }
    }
    return out;
}

std::vector<double> RandomSamples(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<double> values(count);
    for (double& v : values) {
        v = byte(random) - 128.0;
    }
    return values;
}

TEST(OndeletteFilters, MatchConvolutionWithPublishedTaps) {
    for (const Taps& taps : AllTaps()) {
        for (long count : {2, 4, 6, 10, 32}) {
            SCOPED_TRACE(std::string(taps.name) + ", " + std::to_string(count) + " samples");
            // Three signals side by side, as the row pass lays a strip out.
            const long width = 3;
            std::vector<std::vector<double>> signals;
            std::vector<double> grouped(count * width);
            for (long w = 0; w < width; w++) {
                signals.push_back(RandomSamples(count, 10 * count + w));
                for (long i = 0; i < count; i++) {
                    grouped[i * width + w] = signals[w][i];
                }
            }
            // Even samples first, then odd ones, as the lifting steps take them.
            std::vector<double> apart(count * width);
            for (long i = 0; i < count; i++) {
                for (long w = 0; w < width; w++) {
                    apart[((i % 2) * (count / 2) + i / 2) * width + w] = grouped[i * width + w];
                }
            }
            LiftAnalysis(apart.data(), apart.data() + count / 2 * width, count / 2, width,
                         taps.filter);
            grouped = apart;
            for (long w = 0; w < width; w++) {
                std::vector<double> expected = Convolve(signals[w], taps);
                for (long i = 0; i < count; i++) {
                    EXPECT_NEAR(grouped[i * width + w], expected[i], 1e-9) << "sample " << i;
                }
            }
        }
    }
}

// The coded block held row after row, for the reference and for building fixtures.
struct Plain {
    long lines, columns;
    std::vector<double> v;
    double& At(long r, long c) {
        return v[r * columns + c];
    }
};

std::vector<float> ColumnMajor(Plain& plain) {
    std::vector<float> block(plain.v.size());
    for (long r = 0; r < plain.lines; r++) {
        for (long c = 0; c < plain.columns; c++) {
            block[c * plain.lines + r] = static_cast<float>(plain.At(r, c));
        }
    }
    return block;
}

// Each level by convolution: the rows of the top-left block, then its columns.
void ReferencePyramid(Plain* plain, int levels, const Taps& taps) {
    for (int level = 0; level < levels; level++) {
        long rows = plain->lines >> level;
        long columns = plain->columns >> level;
        for (long r = 0; r < rows; r++) {
            std::vector<double> x(columns);
            for (long c = 0; c < columns; c++) {
                x[c] = plain->At(r, c);
            }
            x = Convolve(x, taps);
            for (long c = 0; c < columns; c++) {
                plain->At(r, c) = x[c];
            }
        }
        for (long c = 0; c < columns; c++) {
            std::vector<double> x(rows);
            for (long r = 0; r < rows; r++) {
                x[r] = plain->At(r, c);
            }
            x = Convolve(x, taps);
            for (long r = 0; r < rows; r++) {
                plain->At(r, c) = x[r];
            }
        }
    }
}

// The block holds floats: a few roundings to 32 bits of values up to some hundreds apart.
double Tolerance(double expected) {
    return 1e-4 + 1e-6 * std::fabs(expected);
}

TEST(OndeletteFilters, PyramidMatchesReference) {
    // 40 lines make two full strips of the row pass and a partial one.
    Geometry geometry;
    std::string message;
    ASSERT_TRUE(ChooseGeometry(40, 24, 2, &geometry, &message));
    for (const Taps& taps : AllTaps()) {
        SCOPED_TRACE(taps.name);
        Plain plain{40, 24, RandomSamples(40 * 24, 7)};
        std::vector<float> block = ColumnMajor(plain);
        AnalysePyramid(block.data(), geometry, taps.filter);
        ReferencePyramid(&plain, 2, taps);
        std::vector<float> expected = ColumnMajor(plain);
        for (size_t k = 0; k < block.size(); k++) {
            ASSERT_NEAR(block[k], expected[k], Tolerance(expected[k])) << "element " << k;
        }
    }
}

// A single Haar coefficient synthesised lights exactly the pixels of its place in the
// pyramid: a block 2^level on a side, uniform for the lowest band, split left/right, top/bottom
// or in quadrants for the three detail bands.
TEST(OndeletteLayout, SingleCoefficientLandsOnItsBlock) {
    Geometry geometry; // 16 x 32, 2 levels: lowest band 4 x 8
    std::string message;
    ASSERT_TRUE(ChooseGeometry(16, 32, 2, &geometry, &message));
    ASSERT_EQ(geometry.lig, 4);
    ASSERT_EQ(geometry.col, 8);
    enum Pattern { Flat, LeftRight, TopBottom, Quadrants };
    struct Case {
        long row, col;  // place of the coefficient in the block
        long top, left; // pixels it covers
        long side;
        Pattern pattern;
    } cases[] = {
        {1, 2, 4, 8, 4, Flat},          // lowest band
        {1, 10, 4, 8, 4, LeftRight},    // coarsest level, band to the right
        {5, 2, 4, 8, 4, TopBottom},     // coarsest level, band below
        {5, 10, 4, 8, 4, Quadrants},    // coarsest level, diagonal band
        {3, 21, 6, 10, 2, LeftRight},   // finest level, band to the right
        {11, 0, 6, 0, 2, TopBottom},    // finest level, band below
        {15, 31, 14, 30, 2, Quadrants}, // finest level, last diagonal coefficient
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("coefficient (" + std::to_string(c.row) + ", " + std::to_string(c.col) + ")");
        std::vector<float> block(16 * 32, 0.0f);
        block[c.col * 16 + c.row] = c.side; // lights its pixels with +-1
        SynthesisePyramid(block.data(), geometry, FilterHaar);
        for (long r = 0; r < 16; r++) {
            for (long col = 0; col < 32; col++) {
                double expected = 0;
                if (r >= c.top && r < c.top + c.side && col >= c.left && col < c.left + c.side) {
                    bool right = col - c.left >= c.side / 2;
                    bool bottom = r - c.top >= c.side / 2;
                    bool negative = c.pattern == LeftRight   ? right
                                    : c.pattern == TopBottom ? bottom
                                    : c.pattern == Quadrants ? right != bottom
                                                             : false;
                    expected = negative ? -1 : 1;
                }
                ASSERT_NEAR(block[col * 16 + r], expected, 1e-6)
                    << "pixel (" << r << ", " << col << ")";
            }
        }
    }
}

TEST(OndeletteGeometry, CodedSizeIsTheNextMultipleOfTwiceTheLevels) {
    struct Case {
        long lines, columns;
        int expos;
        long lig, col, codedLines, codedColumns;
    } cases[] = {
        {512, 512, 5, 16, 16, 512, 512}, // already of the form: kept
        {400, 600, 5, 14, 20, 448, 640}, // a photo of no special size
        {1, 1, 1, 2, 2, 4, 4},           // a single pixel
        {1, 37, 3, 2, 6, 16, 48},        // one line
        {96, 64, 5, 4, 2, 128, 64},      // 96 = 3 x 32: lig 3 would be odd
        {512, 512, 9, 2, 2, 1024, 1024}, // more levels than the image has
    };
    for (const Case& c : cases) {
        Geometry g;
        std::string message;
        ASSERT_TRUE(ChooseGeometry(c.lines, c.columns, c.expos, &g, &message)) << message;
        EXPECT_EQ(g.lig, c.lig);
        EXPECT_EQ(g.col, c.col);
        EXPECT_EQ(g.expos, c.expos);
        EXPECT_EQ(g.lines, c.codedLines);
        EXPECT_EQ(g.columns, c.codedColumns);
        EXPECT_EQ(g.originLines, c.lines);
        EXPECT_EQ(g.originColumns, c.columns);
    }
    struct Refused {
        long lines, columns;
        int expos;
    } refused[] = {
        {512, 512, 0},     // no level
        {1, 1, 15},        // 65536 x 65536: more than 2^31 coefficients
        {1, 1, 40},        // a shift beyond any size
        {70000, 70000, 1}, // too large at any level count
        {0, 5, 1},         // empty image
    };
    for (const Refused& c : refused) {
        Geometry g;
        std::string message;
        EXPECT_FALSE(ChooseGeometry(c.lines, c.columns, c.expos, &g, &message))
            << c.lines << " x " << c.columns << ", " << c.expos << " levels";
        EXPECT_FALSE(message.empty());
    }
}

TEST(OndeletteGeometry, ReflectionAndRounding) {
    struct Case {
        long coded, origin;
        std::vector<long> sources;
    } cases[] = {
        {8, 3, {0, 1, 2, 1, 0, 1, 2, 1}},
        {8, 2, {0, 1, 0, 1, 0, 1, 0, 1}},
        {4, 1, {0, 0, 0, 0}}, // one pixel across repeats it
        {4, 4, {0, 1, 2, 3}},
        {16, 5, {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReflectionTable(c.coded, c.origin), c.sources) << c.coded << " from " << c.origin;
    }

    // Plus 128, nearest integer, held to 0..255; not-a-number gives 0.
    const double inputs[] = {-0.5, -0.51, -128.6, -300, 127.4, 126.49, -127.5, -127.51, NAN};
    const int expected[] = {128, 127, 0, 0, 255, 254, 1, 0, 0};
    for (size_t k = 0; k < sizeof expected / sizeof expected[0]; k++) {
        EXPECT_EQ(PixelValue(inputs[k]), expected[k]) << "value " << inputs[k];
    }
}

// The image forms of the pyramid read and write the pixels themselves: they agree with the
// block built by plain reflection and the pyramid alone, then rounded.
TEST(OndeletteGeometry, ImageFormsAgreeWithPlainExtensionAndCrop) {
    struct Case {
        long lines, columns;
        int levels;
    } cases[] = {{3, 2, 2}, {1, 5, 1}, {70, 33, 2}, {5, 130, 3}};
    for (const Taps& taps : AllTaps()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(taps.name) + ", " + std::to_string(c.lines) + " x " +
                         std::to_string(c.columns));
            Geometry g;
            std::string message;
            ASSERT_TRUE(ChooseGeometry(c.lines, c.columns, c.levels, &g, &message));
            std::vector<double> samples = RandomSamples(c.lines * c.columns, c.lines);
            std::vector<unsigned char> pixels(samples.size());
            for (size_t k = 0; k < samples.size(); k++) {
                pixels[k] = static_cast<unsigned char>(samples[k] + 128);
            }
            Plain plain{g.lines, g.columns, std::vector<double>(g.lines * g.columns)};
            for (long r = 0; r < g.lines; r++) {
                for (long col = 0; col < g.columns; col++) {
                    plain.At(r, col) =
                        samples[Mirror(r, c.lines) * c.columns + Mirror(col, c.columns)];
                }
            }
            std::vector<float> expected = ColumnMajor(plain);
            AnalysePyramid(expected.data(), g, taps.filter);
            std::vector<float> block(expected.size());
            AnalyseImage(pixels.data(), g, taps.filter, block.data());
            for (size_t k = 0; k < block.size(); k++) {
                ASSERT_NEAR(block[k], expected[k], Tolerance(expected[k])) << "element " << k;
            }

            // Synthesis of arbitrary coefficients, so that the rounding and holding show.
            std::vector<float> coefficients(block.size());
            std::vector<double> random = RandomSamples(block.size(), 3);
            for (size_t k = 0; k < random.size(); k++) {
                coefficients[k] = static_cast<float>(3 * random[k]);
            }
            std::vector<float> plainSynthesis = coefficients;
            SynthesisePyramid(plainSynthesis.data(), g, taps.filter);
            std::vector<unsigned char> back(pixels.size());
            SynthesiseImage(coefficients.data(), g, taps.filter, back.data());
            for (long r = 0; r < c.lines; r++) {
                for (long col = 0; col < c.columns; col++) {
                    // The plain path rounds to a float before the pixel: a value within a
                    // float's error of a half may round either way.
                    double value = plainSynthesis[col * g.lines + r];
                    double fraction = value - std::floor(value);
                    int got = back[r * c.columns + col];
                    int expected = PixelValue(value);
                    if (std::fabs(fraction - 0.5) < 1e-4) {
                        EXPECT_LE(std::abs(got - expected), 1) << r << ", " << col;
                    } else {
                        ASSERT_EQ(got, expected) << r << ", " << col;
                    }
                }
            }
        }
    }
}

struct TempStream {
    FILE* file = tmpfile();
    ~TempStream() {
        fclose(file);
    }
    std::string Bytes() {
        rewind(file);
        std::string bytes;
        int c;
        while ((c = getc(file)) != EOF) {
            bytes += static_cast<char>(c);
        }
        rewind(file);
        return bytes;
    }
};

TEST(OndeletteStream, ColumnAfterColumnLittleEndianFloats) {
    // 8 lines x 16 columns: the value of line 2, column 1 is element 10 of the stream.
    std::vector<float> block(128, 0.0f);
    block[1 * 8 + 2] = 1.5f;
    TempStream stream;
    ASSERT_TRUE(WriteCoefficients(stream.file, block.data(), block.size()));
    std::string bytes = stream.Bytes();
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes.substr(40, 4), std::string("\x00\x00\xc0\x3f", 4));
    EXPECT_EQ(bytes.find_first_not_of('\0'), 42u);
    EXPECT_EQ(bytes.find_last_not_of('\0'), 43u);

    std::vector<float> back(128, -1.0f);
    std::string message;
    ASSERT_TRUE(ReadCoefficients(stream.file, back.data(), back.size(), &message)) << message;
    EXPECT_EQ(back, block);

    rewind(stream.file);
    EXPECT_FALSE(ReadCoefficients(stream.file, back.data(), 129, &message));
    EXPECT_EQ(message, "flux de coefficients trop court : 128 valeurs pour 129 attendues");
    rewind(stream.file);
    EXPECT_FALSE(ReadCoefficients(stream.file, back.data(), 127, &message));
    EXPECT_EQ(message, "flux de coefficients trop long : 127 valeurs attendues");
}

std::vector<unsigned char> CameraCrop(long lines, long columns) {
    std::string camera = ReadFile(std::string(SAMPLES_DIR) + "/camera.raw");
    std::vector<unsigned char> pixels(lines * columns);
    for (long r = 0; r < lines; r++) {
        for (long c = 0; c < columns; c++) {
            pixels[r * columns + c] = camera.at((100 + r) * 512 + 50 + c);
        }
    }
    return pixels;
}

// Analysis, the stream of 32-bit floats, synthesis: every pixel back exactly, on a photo, on
// noise and on a checkerboard of 0 and 255 (the largest details), for every filter. The
// largest error before rounding shows how far the float stream is from costing a pixel.
TEST(OndeletteRoundTrip, EveryPixelBackExactly) {
    struct Size {
        long lines, columns;
    } sizes[] = {{1, 1}, {1, 37}, {37, 1}, {33, 65}, {64, 64}, {207, 301}};
    double worst = 0;
    for (const Taps& taps : AllTaps()) {
        for (int levels : {1, 3, 8}) {
            for (const Size& size : sizes) {
                for (int kind = 0; kind < 3; kind++) {
                    SCOPED_TRACE(std::string(taps.name) + ", " + std::to_string(levels) +
                                 " levels, " + std::to_string(size.lines) + " x " +
                                 std::to_string(size.columns) + ", fixture " +
                                 std::to_string(kind));
                    long count = size.lines * size.columns;
                    std::vector<unsigned char> pixels(count);
                    if (kind == 0) {
                        pixels = CameraCrop(size.lines, size.columns);
                    } else if (kind == 1) {
                        std::mt19937 random(count);
                        for (auto& p : pixels) {
                            p = random() & 255;
                        }
                    } else {
                        for (long k = 0; k < count; k++) {
                            pixels[k] = ((k / size.columns + k % size.columns) & 1) * 255;
                        }
                    }
                    Geometry g;
                    std::string message;
                    ASSERT_TRUE(ChooseGeometry(size.lines, size.columns, levels, &g, &message));
                    std::vector<float> block(g.lines * g.columns);
                    AnalyseImage(pixels.data(), g, taps.filter, block.data());
                    TempStream stream;
                    ASSERT_TRUE(WriteCoefficients(stream.file, block.data(), block.size()));
                    rewind(stream.file);
                    ASSERT_TRUE(
                        ReadCoefficients(stream.file, block.data(), block.size(), &message));
                    std::vector<float> plain = block;
                    SynthesisePyramid(plain.data(), g, taps.filter);
                    for (long r = 0; r < size.lines; r++) {
                        for (long c = 0; c < size.columns; c++) {
                            double error = std::fabs(plain[c * g.lines + r] + 128 -
                                                     pixels[r * size.columns + c]);
                            worst = std::max(worst, error);
                        }
                    }
                    std::vector<unsigned char> back(count);
                    SynthesiseImage(block.data(), g, taps.filter, back.data());
                    ASSERT_EQ(back, pixels);
                }
            }
        }
    }
    EXPECT_LT(worst, 1e-3);
    printf("largest error before rounding: %g\n", worst);
}

} // namespace
