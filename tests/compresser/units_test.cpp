// The codec's engine and format: every prefix of a stream decodes, float for float, to what
// the coder held at that budget, in both modes, grey and colour; the header refuses what is
// not one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "codec.h"
#include "image_files.h"

namespace {

// A picture with smooth parts, edges and noise, so that every kind of decision occurs.
Image TestPicture(long width, long height, int channels, unsigned seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.samples.resize(static_cast<size_t>(width) * height * channels);
    std::mt19937 random(seed);
    for (long y = 0; y < height; y++) {
        for (long x = 0; x < width; x++) {
            for (int c = 0; c < channels; c++) {
                // Each sample is a ramp ((x * (3 + c) + y * 2) mod 200) plus 40 on alternate cells
                // of a 7 x 5 grid plus noise from 0 to 15. For example x = 7, y = 0, c = 0 gives
                // 21 + 40 + noise.
                int value = (x * (3 + c) + y * 2) % 200 + ((x / 7 + y / 5) % 2) * 40 +
                            static_cast<int>(random() % 16);
                // Samples are interleaved: channel c of pixel (x, y) sits at (y * width + x) *
                // channels + c.
                image.samples[(y * width + x) * channels + c] =
                    static_cast<unsigned char>(value > 255 ? 255 : value);
            }
        }
    }
    return image;
}

// One picture shape and coding setup. version defaults to the current format, so only the
// old-format instance sets it.
struct Case {
    long width, height;
    int channels;
    StreamMode mode;
    Filter filter;
    int levels;
    int version = kFormatVersion;
};

class PrefixTest : public ::testing::TestWithParam<Case> {};

TEST_P(PrefixTest, EveryPrefixDecodesToWhatTheCoderHeld) {
    const Case& c = GetParam();
    Image source = TestPicture(c.width, c.height, c.channels, 7);
    CodingRequest whole;
    whole.filter = c.filter;
    whole.levels = c.levels;
    whole.mode = c.mode;
    whole.version = c.version;
    whole.keepCoefficients = true;
    // The whole coding gets 3/8 byte per pixel plus 50 bytes behind the header, so 64 x 64 gets
    // 1536 + 50 stream bytes. keepCoefficients makes the coder return its coefficients for exact
    // comparison.
    whole.fileBytes = kHeaderSize + 50 + static_cast<int64_t>(c.width * c.height * 3 / 8);
    CodingResult full;
    std::string message;
    ASSERT_TRUE(EncodePicture(source, whole, &full, &message)) << message;
    const uint8_t* stream = full.file.data() + kHeaderSize;
    int64_t wholeSize = static_cast<int64_t>(full.file.size());
    // The budgets cover the bare header with no stream, the first few stream bytes, a middle cut
    // and the whole file. Budgets above the real size are skipped: the 1 x 9 picture gets 27 / 8 =
    // 3 + 50 stream bytes, so +57 and +400 drop out.
    std::vector<int64_t> budgets = {kHeaderSize,       kHeaderSize + 3,   kHeaderSize + 4,
                                    kHeaderSize + 5,   kHeaderSize + 57,  kHeaderSize + 400,
                                    wholeSize / 2,    wholeSize};
    for (int64_t bytes : budgets) {
        if (bytes > static_cast<int64_t>(full.file.size())) {
            continue;
        }
        CodingRequest request = whole;
        request.fileBytes = bytes;
        CodingResult held;
        // A separate coding at each budget must fit inside it; it is the reference for what the
        // coder held when that many bytes were spent.
        ASSERT_TRUE(EncodePicture(source, request, &held, &message)) << message;
        ASSERT_LE(static_cast<int64_t>(held.file.size()), bytes);
        Image picture;
        std::vector<std::vector<float>> coefficients;
        // The full stream cut to bytes - kHeaderSize stream bytes must rebuild the same
        // coefficients and samples. The comparison uses ==, so it is float for float.
        DecodeStream(full.header, stream, bytes - kHeaderSize, &picture, &coefficients);
        ASSERT_EQ(coefficients.size(), held.coefficients.size());
        for (size_t k = 0; k < coefficients.size(); k++) {
            ASSERT_TRUE(coefficients[k] == held.coefficients[k]) << "budget " << bytes;
        }
        EXPECT_TRUE(picture.samples == held.picture.samples) << "budget " << bytes;
        // The short file itself decodes to the same picture.
        Image again;
        DecodeStream(held.header, held.file.data() + kHeaderSize,
                     static_cast<int64_t>(held.file.size()) - kHeaderSize, &again, nullptr);
        EXPECT_TRUE(again.samples == held.picture.samples) << "budget " << bytes;
    }
}

// The instances mix both stream modes, all three filters, grey and colour, odd sizes, a one-column
// picture, zero levels and the first format version.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PrefixTest,
    ::testing::Values(Case{64, 64, 1, ModeArithmetic, Filter97, 3},
                      Case{64, 64, 1, ModeBinary, Filter97, 3},
                      Case{70, 45, 3, ModeArithmetic, Filter53, 2},
                      Case{70, 45, 3, ModeBinary, FilterHaar, 2},
                      Case{1, 9, 1, ModeArithmetic, Filter97, 1},
                      Case{33, 17, 3, ModeArithmetic, Filter97, 0},
                      // The files of the first version are still read as they were written.
                      Case{70, 45, 3, ModeArithmetic, Filter97, 2, 1}));

// A file written by the first version of the format, and the picture its decoder made of it:
// later versions still decode it to the same picture.
TEST(Codec, FirstVersionFileDecodesAsBefore) {
    std::string data = DATA_DIR;
    std::string message;
    Image expected;
    ASSERT_TRUE(ReadImage({KindPpm, data + "/first_version.ppm"}, 0, 0, &expected, &message));
    FILE* file = fopen((data + "/first_version.tkw").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> bytes(4096);
    // At most 4096 bytes are read, and the vector is resized to fread's count so the header check
    // sees the true length.
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    CodecHeader header;
    ASSERT_TRUE(ReadHeader(bytes.data(), static_cast<int64_t>(bytes.size()), &header, &message));
    EXPECT_EQ(header.version, 1);
    Image picture;
    // Only the streamLength bytes the header announces are decoded.
    DecodeStream(header, bytes.data() + kHeaderSize, header.streamLength, &picture, nullptr);
    EXPECT_TRUE(picture.samples == expected.samples);
}

TEST(Codec, QualityIsReachedByTheShortestPrefix) {
    Image source = TestPicture(48, 40, 3, 3);
    CodingRequest request;
    request.quality = 33;
    CodingResult result;
    std::string message;
    ASSERT_TRUE(EncodePicture(source, request, &result, &message)) << message;
    EXPECT_GE(result.psnr, 33);
    Image shorter;
    // With a 33 dB goal the coder picks the file length; one stream byte less must fall below 33
    // dB, so no shorter prefix would do.
    DecodeStream(result.header, result.file.data() + kHeaderSize,
                 result.header.streamLength - 1, &shorter, nullptr);
    EXPECT_LT(PicturePsnr(source, shorter), 33);
}

// The LSPs of one decoding, moved back and forth to shorter prefixes, give the coefficients and
// the picture that decoding each prefix gives, in both modes, grey and colour.
TEST(Codec, HeldDecodingMovesToEveryPrefixItSpans) {
    for (Case c :
         {Case{40, 36, 1, ModeArithmetic, Filter97, 3},
          Case{33, 29, 3, ModeArithmetic, Filter53, 2}, Case{40, 36, 1, ModeBinary, Filter97, 3}}) {
        Image source = TestPicture(c.width, c.height, c.channels, 9);
        CodingRequest request;
        request.filter = c.filter;
        request.levels = c.levels;
        request.mode = c.mode;
        // The budget is one byte per sample behind the header.
        request.fileBytes = kHeaderSize + c.width * c.height * c.channels;
        CodingResult coded;
        std::string message;
        ASSERT_TRUE(EncodePicture(source, request, &coded, &message)) << message;
        std::vector<uint8_t> stream(coded.file.begin() + kHeaderSize, coded.file.end());
        int64_t size = static_cast<int64_t>(stream.size());
        HeldDecoding held;
        // The held decoding spans stream lengths from a third to two thirds of the stream. Trials
        // 0 and 1 hit both ends, and the rest draw lengths in between, up to and including size /
        // 3 past the start, so moves go both ways.
        HoldDecoding(coded.header, stream, size / 3, 2 * size / 3, &held);
        std::mt19937 random(3);
        for (int trial = 0; trial < 24; trial++) {
            int64_t length = trial == 0   ? size / 3
                             : trial == 1 ? 2 * size / 3
                                          : size / 3 + random() % (size / 3 + 1);
            MoveHeldDecoding(&held, length);
            Image fromHeld, decoded;
            std::vector<std::vector<float>> heldCoefficients, decodedCoefficients;
            // Each position of the held decoding must match a fresh decode of the same prefix
            // exactly, coefficients and samples both.
            RebuildPicture(held.engine.get(), coded.header, &fromHeld, &heldCoefficients, true);
            DecodeStream(coded.header, stream.data(), length, &decoded, &decodedCoefficients);
            ASSERT_TRUE(heldCoefficients == decodedCoefficients) << c.channels << " " << length;
            ASSERT_TRUE(fromHeld.samples == decoded.samples) << c.channels << " " << length;
        }
    }
}

// On real pictures the search closes in on the goal with a few decodes, from a goal met by the
// first bytes to one met only where the picture comes back exact (its PSNR then jumps in steps
// of a few wrong samples).
TEST(Codec, QualitySearchDecodesFewPrefixes) {
    struct Goal {
        double psnr;
        int mostPrefixes;
    };
    for (const char* name : {"camera.png", "coffee.png"}) {
        Image source;
        std::string message;
        ASSERT_TRUE(
            ReadImage({KindPng, std::string(SAMPLES_DIR) + "/" + name}, 0, 0, &source, &message))
            << message;
        for (Goal goal :
             {Goal{5, 5}, Goal{28, 5}, Goal{37, 5}, Goal{46, 5}, Goal{60, 5}, Goal{99, 12}}) {
            CodingRequest request;
            request.quality = goal.psnr;
            CodingResult result;
            ASSERT_TRUE(EncodePicture(source, request, &result, &message)) << message;
            EXPECT_GE(result.psnr, goal.psnr) << name;
            EXPECT_LE(result.prefixesTried, goal.mostPrefixes) << name << " " << goal.psnr;
        }
    }
}

// Asked for, the progress goes to one line rewritten in place (planes, then the search's
// trials), wiped at the end so that the printout starts a clean line.
TEST(Codec, ProgressLineRewrittenAndWiped) {
    Image source = TestPicture(48, 40, 3, 3);
    CodingRequest request;
    request.quality = 33;
    // The progress goes to an anonymous temporary file, which is read back from its start after
    // the coding.
    request.progress = tmpfile();
    ASSERT_NE(request.progress, nullptr);
    CodingResult result;
    std::string message;
    ASSERT_TRUE(EncodePicture(source, request, &result, &message)) << message;
    std::string text(4096, '\0');
    rewind(request.progress);
    // At most 4096 bytes of progress are read back.
    text.resize(fread(&text[0], 1, text.size(), request.progress));
    fclose(request.progress);
    // "\r\033[K" returns to the line start and erases to its end, so each update overwrites the
    // last. No '\n' may appear, and the text must end with that wipe.
    EXPECT_NE(text.find("\r\033[Kcodage : plan "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\033[Krecherche de 33.00 dB : essai 1, "), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

// A source let go during the coding comes back, and the file and the PSNR are those of a coding
// that held it, in both ways of stopping; a source that comes back changed is refused.
TEST(Codec, SourceLetGoAndReadAgain) {
    const Image original = TestPicture(45, 33, 3, 5);
    for (bool bySize : {true, false}) {
        CodingRequest request;
        // bySize stops at a 400-byte file, the other way at a 31 dB goal. The reference coding,
        // held, keeps the source all along.
        request.fileBytes = bySize ? 400 : 0;
        request.quality = bySize ? 0 : 31;
        CodingResult held, released;
        std::string message;
        ASSERT_TRUE(EncodePicture(original, request, &held, &message)) << message;
        Image source = original;
        int reads = 0;
        // The callback checks that the source was emptied while the coder worked, counts its calls
        // and gives back the original.
        auto readAgain = [&](Image* again, std::string*) {
            EXPECT_TRUE(again->samples.empty()); // let go while the coder worked
            reads++;
            *again = original;
            return true;
        };
        ASSERT_TRUE(EncodeReleasingSource(&source, readAgain, request, &released, &message))
            << message;
        // Exactly one reread is allowed, and the released coding must give the same file bytes and
        // PSNR as the held one.
        EXPECT_EQ(reads, 1);
        EXPECT_TRUE(source.samples == original.samples);
        EXPECT_TRUE(released.file == held.file);
        EXPECT_EQ(released.psnr, held.psnr);

        // This reread gives back the original with one bit of sample 17 flipped, which must be
        // refused.
        auto readOther = [&](Image* again, std::string*) {
            *again = original;
            again->samples[17] ^= 1;
            return true;
        };
        source = original;
        EXPECT_FALSE(EncodeReleasingSource(&source, readOther, request, &released, &message));
        EXPECT_EQ(message, "la source a change pendant le codage");
        // A failing reread's own message must come through, behind the coder's prefix.
        auto readFails = [](Image*, std::string* problem) {
            *problem = "plus de fichier";
            return false;
        };
        source = original;
        EXPECT_FALSE(EncodeReleasingSource(&source, readFails, request, &released, &message));
        EXPECT_EQ(message, "source illisible a la relecture : plus de fichier");
    }
}

TEST(Codec, GreyColourPictureIsOneComponent) {
    Image source = TestPicture(20, 20, 1, 1);
    Image colour = source;
    colour.channels = 3;
    colour.samples.clear();
    for (unsigned char sample : source.samples) {
        // Each grey sample becomes three equal channels. Such a picture must be coded as one
        // component, in a file byte-identical to the grey one.
        colour.samples.insert(colour.samples.end(), 3, sample);
    }
    CodingRequest request;
    request.fileBytes = 100;
    CodingResult grey, fromColour;
    std::string message;
    ASSERT_TRUE(EncodePicture(source, request, &grey, &message));
    ASSERT_TRUE(EncodePicture(colour, request, &fromColour, &message));
    EXPECT_EQ(fromColour.header.components, 1);
    EXPECT_TRUE(grey.file == fromColour.file);
}

// Back to RGB, every channel is rounded and held as a grey sample is (PixelValue), for values
// at the edges of the rule too, and each pixel lands in its place in the luma block's memory
// although it is written over the luma values being read. The picture is an odd 67 lines
// (runs of samples end short) by 3 columns.
TEST(Codec, ColourReturnRoundsEachChannelAsGreyDoes) {
    // The values include NaN, both infinities, huge magnitudes, zero, and pairs on either side of
    // -128.5 and 126.5.
    const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              -128.5,
                              -128.49,
                              126.49,
                              126.5,
                              127.0,
                              1e30,
                              -1e30,
                              0.0};
    const int count = sizeof special / sizeof special[0];
    Geometry geometry;
    geometry.lines = geometry.originLines = 67;
    geometry.columns = geometry.originColumns = 3;
    size_t size = static_cast<size_t>(geometry.lines * geometry.columns);
    std::vector<float> luma(size), blue(size), red(size);
    std::mt19937 random(3);
    for (size_t k = 0; k < size; k++) {
        luma[k] = static_cast<float>(special[random() % count]);
        // Blue is zero on every third sample and red on every fifth, so some pixels get no colour
        // offset. Blue takes the special values divided by 4; red takes a whole number from -200
        // to 199.
        blue[k] = k % 3 == 0 ? 0.0f : static_cast<float>(special[random() % count]) / 4;
        red[k] = k % 5 == 0 ? 0.0f : static_cast<float>(random() % 400) - 200.0f;
    }
    // Copies are kept because the conversion writes the pixels over the luma block in place.
    const std::vector<float> lumaBefore = luma, blueBefore = blue, redBefore = red;
    float* blocks[3] = {luma.data(), blue.data(), red.data()};
    BlocksToColumnPixels(blocks, geometry);
    Image picture;
    ColumnPixelsToImage(reinterpret_cast<const unsigned char*>(luma.data()), geometry, &picture);
    ASSERT_EQ(picture.samples.size(), size * 3);
    for (long c = 0; c < geometry.columns; c++) {
        for (long l = 0; l < geometry.lines; l++) {
            size_t at = static_cast<size_t>(c * geometry.lines + l);
            double y = lumaBefore[at], cb = blueBefore[at], cr = redBefore[at];
            const unsigned char* pixel = &picture.samples[(l * geometry.columns + c) * 3];
            // The expected channels follow the YCbCr to RGB formulas with 1.402, 0.344136,
            // 0.714136 and 1.772, worked in double and passed through PixelValue.
            EXPECT_EQ(pixel[0], PixelValue(y + 1.402 * cr)) << "line " << l << " column " << c;
            EXPECT_EQ(pixel[1], PixelValue(y - 0.344136 * cb - 0.714136 * cr))
                << "line " << l << " column " << c;
            EXPECT_EQ(pixel[2], PixelValue(y + 1.772 * cb)) << "line " << l << " column " << c;
        }
    }
}

// The significance bitmaps answer for a point's eight neighbours as the picture has them: a
// neighbour beyond a border is never significant, whatever lies next to the point in memory.
TEST(Codec, NeighbourhoodsSeeOnlyThePicture) {
    // The sizes include a single pixel, single lines and columns, and long thin strips in both
    // directions.
    const int32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {64, 3}, {3, 65}};
    std::mt19937 random(5);
    for (const auto& size : sizes) {
        int32_t lines = size[0], columns = size[1];
        SignificanceMap map;
        map.Clear(lines, columns);
        std::vector<int> significant(static_cast<size_t>(lines * columns)), negative(significant);
        for (int32_t col = 0; col < columns; col++) {
            for (int32_t row = 0; row < lines; row++) {
                // The test's own tables are column-major too. About two thirds of the points are
                // significant, and about half of those are negative.
                size_t at = static_cast<size_t>(col * lines + row);
                significant[at] = random() % 3 != 0;
                negative[at] = significant[at] && random() % 2 != 0;
                if (significant[at]) {
                    map.Mark(map.Index(row, col), negative[at] != 0);
                }
            }
        }
        auto bit = [&](const std::vector<int>& table, int32_t row, int32_t col) {
            bool inside = row >= 0 && row < lines && col >= 0 && col < columns;
            return inside ? static_cast<unsigned>(table[static_cast<size_t>(col * lines + row)]) : 0u;
        };
        for (int32_t col = 0; col < columns; col++) {
            for (int32_t row = 0; row < lines; row++) {
                unsigned expected = 0, expectedNegative = 0;
                for (int dc = -1; dc <= 1; dc++) {
                    for (int dr = -1; dr <= 1; dr++) {
                        // shift = (dc + 1) * 3 + dr + 1, so bit 4 is the point itself, bit 0 is
                        // (row - 1, col - 1), bit 5 is the point below and bit 8 is down and
                        // right. Points off the picture give 0.
                        int shift = (dc + 1) * 3 + dr + 1;
                        expected |= bit(significant, row + dr, col + dc) << shift;
                        expectedNegative |= bit(negative, row + dr, col + dc) << shift;
                    }
                }
                int64_t index = map.Index(row, col);
                ASSERT_EQ(map.Neighbourhood(map.significant, index), expected)
                    << lines << " x " << columns << " at " << row << ", " << col;
                ASSERT_EQ(map.Neighbourhood(map.negative, index), expectedNegative);
                // CountSquare is checked against the 2 x 2 square made of the point and its
                // neighbours below and to the right, only where that square lies inside the
                // picture.
                if (row + 1 < lines && col + 1 < columns) {
                    unsigned square = bit(significant, row, col) + bit(significant, row + 1, col) +
                                      bit(significant, row, col + 1) +
                                      bit(significant, row + 1, col + 1);
                    ASSERT_EQ(map.CountSquare(map.significant, index), static_cast<int>(square));
                }
            }
        }
    }
}

TEST(Codec, HeaderRoundTripAndRefusals) {
    CodecHeader header;
    header.components = 3;
    header.filter = Filter53;
    header.levels = 4;
    header.mode = ModeBinary;
    // A negative firstPlane checks that the field keeps its sign through the bytes.
    header.firstPlane = -2;
    header.columns = 600;
    header.lines = 400;
    header.streamLength = 12345;
    uint8_t bytes[kHeaderSize];
    WriteHeader(header, bytes);
    CodecHeader back;
    std::string message;
    ASSERT_TRUE(ReadHeader(bytes, kHeaderSize, &back, &message)) << message;
    EXPECT_EQ(back.components, 3);
    EXPECT_EQ(back.filter, Filter53);
    EXPECT_EQ(back.levels, 4);
    EXPECT_EQ(back.mode, ModeBinary);
    EXPECT_EQ(back.firstPlane, -2);
    EXPECT_EQ(back.columns, 600);
    EXPECT_EQ(back.lines, 400);
    EXPECT_EQ(back.streamLength, 12345);

    // Each damage overwrites one header byte: levels are tried at both 0 and 10, and 0x80 at
    // offsets 13 and 17 must be refused as dimensions.
    struct Damage {
        int offset;
        uint8_t value;
        const char* words;
    } damages[] = {{0, 'X', "pas un fichier"},   {4, 3, "version 3"},
                   {5, 2, "composantes"},        {6, 3, "filtre"},
                   {7, 0, "niveaux"},            {7, 10, "niveaux"},
                   {8, 2, "mode"},               {9, 100, "premier plan"},
                   {13, 0x80, "dimensions"},     {17, 0x80, "dimensions"}};
    for (const Damage& damage : damages) {
        uint8_t damaged[kHeaderSize];
        // Each damage starts from a fresh header, so only one byte differs.
        WriteHeader(header, damaged);
        damaged[damage.offset] = damage.value;
        EXPECT_FALSE(ReadHeader(damaged, kHeaderSize, &back, &message)) << damage.words;
        EXPECT_NE(message.find(damage.words), std::string::npos) << message;
    }
    // A buffer shorter than kHeaderSize is refused as incomplete.
    EXPECT_FALSE(ReadHeader(bytes, 10, &back, &message));
    EXPECT_NE(message.find("en-tete incomplet"), std::string::npos) << message;
}

TEST(Codec, DefaultLevels) {
    EXPECT_EQ(DefaultLevels(512, 512), 6);
    EXPECT_EQ(DefaultLevels(768, 512), 6);
    EXPECT_EQ(DefaultLevels(600, 400), 4); // 5 levels would code 640 x 448
    EXPECT_EQ(DefaultLevels(64, 64), 3);
    EXPECT_EQ(DefaultLevels(1, 1), 1);
    // With one dimension equal to 1, only one level is allowed, even with 5000 on the other.
    EXPECT_EQ(MaxLevels(1, 5000), 1);
}

} // namespace
