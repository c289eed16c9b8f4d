// Tests of the image unit: names, luma, the raw forms, PNG and netpbm round trips, index images.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "images.h"
#include "png_fixture.h"

namespace {

// Wraps the given dimensions and samples into an Image without checking that the sample count
// equals width × height × channels; Gradient and the luma test pass an empty vector and push the
// samples afterwards.
Image MakeImage(long width, long height, int channels, std::vector<unsigned char> samples) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.samples = std::move(samples);
    return image;
}

// A colour image whose samples all differ from their neighbours, in every channel.
Image Gradient(long width, long height) {
    // Pixels go line by line with their three channels side by side, and each value wraps modulo
    // 256 through the cast: at x = 40, y = 1 the red sample is 7 × 40 + 1 = 281, stored as 25.
    Image image = MakeImage(width, height, 3, {});
    for (long y = 0; y < height; y++) {
        for (long x = 0; x < width; x++) {
            image.samples.push_back(static_cast<unsigned char>(x * 7 + y));
            image.samples.push_back(static_cast<unsigned char>(y * 13 + x * 3));
            image.samples.push_back(static_cast<unsigned char>(255 - x - y * 5));
        }
    }
    return image;
}

// A name that fails to parse is reported with its message through EXPECT_TRUE, and the test goes
// on with whatever the parser left in name.
ImageName Name(const std::string& text) {
    ImageName name;
    std::string message;
    EXPECT_TRUE(ParseImageName(text, &name, &message)) << message;
    return name;
}

// ASSERT_TRUE inside a void helper returns only from the helper; the calling test goes on after a
// failed write.
void Write(const std::string& text, const Image& image) {
    std::string message;
    ASSERT_TRUE(WriteImage(Name(text), image, &message)) << message;
}

Image Read(const std::string& text, long columns = 0, long lines = 0) {
    Image image;
    std::string message;
    EXPECT_TRUE(ReadImage(Name(text), columns, lines, &image, &message)) << message;
    return image;
}

// Expects the read to fail and returns the refusal, which the tests compare whole or by prefix
// against "path : reason".
std::string ReadError(const std::string& text, long columns = 0, long lines = 0) {
    Image image;
    std::string message;
    EXPECT_FALSE(ReadImage(Name(text), columns, lines, &image, &message)) << text;
    return message;
}

// The samples are compared as whole vectors, so order and count matter as well as the dimensions.
void ExpectSame(const Image& a, const Image& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_TRUE(a.samples == b.samples);
}

TEST(ImageNames, PrefixesAndExtensions) {
    struct Case {
        std::string text;
        ImageKind kind;
        std::string path;
    };
    // The prefix wins over the extension (gris:x.png is a raw grey file). Extensions match in any
    // case, prefixes only in lower case. plans: accepts an empty path where gris: does not.
    std::vector<Case> cases = {
        {"photo.png", KindPng, "photo.png"},
        {"a/b.PNG", KindPng, "a/b.PNG"},
        {"x.jpg", KindJpeg, "x.jpg"},
        {"x.JPEG", KindJpeg, "x.JPEG"},
        {"x.pgm", KindPgm, "x.pgm"},
        {"x.ppm", KindPpm, "x.ppm"},
        {"gris:x.raw", KindGris, "x.raw"},
        {"gris:x.png", KindGris, "x.png"},
        {"plans:img/photo", KindPlans, "img/photo"},
        {"plans:", KindPlans, ""},
        {"index:photo.png", KindIndex, "photo.png"},
    };
    for (const Case& c : cases) {
        ImageName name = Name(c.text);
        EXPECT_EQ(name.kind, c.kind) << c.text;
        EXPECT_EQ(name.path, c.path) << c.text;
    }
    // A .png in a directory name does not make a PNG name. Every refusal starts with the text as
    // written, then " : ".
    for (std::string bad : {"photo", "photo.gif", "dir.png/photo", "gris:", "GRIS:x", "raw:x"}) {
        ImageName name;
        std::string message;
        EXPECT_FALSE(ParseImageName(bad, &name, &message)) << bad;
        EXPECT_EQ(message.rfind(bad + " : ", 0), 0u) << message;
    }
}

TEST(ImageNames, FilesOfEachForm) {
    // A plane set names three files, the path followed by r, v and b with .ima; an index image
    // names its index plane (s.ima) and then its palette (.lut).
    EXPECT_EQ(ImageFiles(Name("a/p.png")), std::vector<std::string>{"a/p.png"});
    EXPECT_EQ(ImageFiles(Name("plans:a/p")),
              (std::vector<std::string>{"a/pr.ima", "a/pv.ima", "a/pb.ima"}));
    EXPECT_EQ(ImageFiles(Name("index:a/p")), (std::vector<std::string>{"a/ps.ima", "a/p.lut"}));
}

TEST(Luma, IntegerFormulaOnStoredSamples) {
    struct Case {
        unsigned char r, g, b, grey;
    };
    // (299 R + 587 G + 114 B + 500) / 1000, worked by hand.
    std::vector<Case> cases = {
        {0, 0, 0, 0},    {255, 255, 255, 255}, {255, 0, 0, 76},      {0, 255, 0, 150},
        {0, 0, 255, 29}, {100, 150, 200, 141}, {1, 1, 1, 1},         {10, 0, 0, 3},
        {0, 0, 5, 1},    {0, 0, 4, 0},         {128, 128, 128, 128},
    };
    // All cases sit on one line of cases.size() pixels, so grey sample i belongs to case i; (0, 0,
    // 5) gives (570 + 500) / 1000 = 1 while (0, 0, 4) gives 956 / 1000 = 0, which checks the
    // rounding term.
    Image image = MakeImage(static_cast<long>(cases.size()), 1, 3, {});
    for (const Case& c : cases) {
        image.samples.insert(image.samples.end(), {c.r, c.g, c.b});
    }
    ConvertToGrey(&image);
    ASSERT_EQ(image.channels, 1);
    ASSERT_EQ(image.samples.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(image.samples[i], cases[i].grey) << i;
    }
    // Converting an image that is already grey must leave it as it is.
    Image grey = image;
    ConvertToGrey(&grey);
    ExpectSame(grey, image);
}

TEST(RoundTrips, ColourThroughEveryColourForm) {
    TempDir dir;
    Image image = Gradient(37, 23);
    for (std::string form : {"a.png", "a.ppm"}) {
        Write(dir.File(form), image);
        ExpectSame(Read(dir.File(form)), image);
    }
    // The plane set is written from the PNG read and read back with only the columns given: each
    // plane of 851 bytes at 37 columns gives the 23 lines.
    Write("plans:" + dir.File("p"), Read(dir.File("a.png")));
    ExpectSame(Read("plans:" + dir.File("p"), 37), image);
    // With columns and lines both given, writing PNG again must give the very bytes of a.png, so
    // the PNG writer yields the same file for the same samples.
    Write(dir.File("b.png"), Read("plans:" + dir.File("p"), 37, 23));
    EXPECT_EQ(ReadFile(dir.File("b.png")), ReadFile(dir.File("a.png")));
    // A plane holds one byte per pixel and nothing else: 37 × 23 = 851 bytes.
    EXPECT_EQ(ReadFile(dir.File("pr.ima")).size(), 37u * 23u);
}

TEST(RoundTrips, FastPngHoldsTheSameSamples) {
    TempDir dir;
    Image colour = Gradient(37, 23);
    Image grey = Read("gris:" SAMPLES_DIR "/camera.raw", 512);
    // SetFastPng is a global mode: it is set back to false before the reads and before slow.png,
    // so that the last comparison sets a fast file against a default one.
    SetFastPng(true);
    Write(dir.File("colour.png"), colour);
    Write(dir.File("grey.png"), grey);
    SetFastPng(false);
    ExpectSame(Read(dir.File("colour.png")), colour);
    ExpectSame(Read(dir.File("grey.png")), grey);
    // Written otherwise than by default: the mode took effect.
    Write(dir.File("slow.png"), grey);
    // The samples were shown equal above, so a difference in bytes means the fast mode changed the
    // encoding only.
    EXPECT_NE(ReadFile(dir.File("grey.png")), ReadFile(dir.File("slow.png")));
}

TEST(RoundTrips, SamplePngsHoldTheRawSamples) {
    // Each sample PNG and its raw counterpart, read at 512 columns, must hold the same samples;
    // the astronaut planes are astronautr.ima, astronautv.ima and astronautb.ima.
    ExpectSame(Read(SAMPLES_DIR "/camera.png"), Read("gris:" SAMPLES_DIR "/camera.raw", 512));
    ExpectSame(Read(SAMPLES_DIR "/astronaut.png"), Read("plans:" SAMPLES_DIR "/astronaut", 512));
}

TEST(RoundTrips, JpegKeepsSizeAndChannelsCloseToTheSamples) {
    TempDir dir;
    for (std::string source : {"gris:" SAMPLES_DIR "/camera.raw", SAMPLES_DIR "/astronaut.png"}) {
        // The raw grey file needs the 512 columns and takes its lines from its size.
        Image image = Read(source, 512);
        Write(dir.File("a.jpg"), image);
        Image decoded = Read(dir.File("a.jpg"));
        ASSERT_EQ(decoded.width, 512);
        ASSERT_EQ(decoded.height, 512);
        ASSERT_EQ(decoded.channels, image.channels);
        // The mean squared error must stay below 65: 10 × log10(255² / 65) = 10 × log10(1000.4) ≈
        // 30 dB.
        double squared = 0;
        for (size_t i = 0; i < image.samples.size(); i++) {
            // The unsigned char samples are promoted to int before the subtraction, so the
            // difference can be negative before it is squared.
            double d = image.samples[i] - decoded.samples[i];
            squared += d * d;
        }
        // Quality 90 stays well above 30 dB on photographs.
        EXPECT_LT(squared / image.samples.size(), 65.0) << source;
    }
}

TEST(RoundTrips, GreyBytesAndPgm) {
    TempDir dir;
    std::string bytes;
    // The bytes run 0, 11, 22 … 253; at 6 columns the 24 bytes make 4 lines.
    for (int i = 0; i < 6 * 4; i++) {
        bytes.push_back(static_cast<char>(i * 11));
    }
    WriteFile(dir.File("g.raw"), bytes);
    Image grey = Read("gris:" + dir.File("g.raw"), 6);
    EXPECT_EQ(grey.height, 4);
    EXPECT_EQ(grey.channels, 1);
    Write(dir.File("g.pgm"), grey);
    // The PGM writer puts exactly this header, with no comment line, before the bytes as given.
    EXPECT_EQ(ReadFile(dir.File("g.pgm")), "P5\n6 4\n255\n" + bytes);
    // A grey image goes through PGM and back to a raw file byte for byte.
    Write("gris:" + dir.File("h.raw"), Read(dir.File("g.pgm")));
    EXPECT_EQ(ReadFile(dir.File("h.raw")), bytes);
    Write(dir.File("g.png"), grey);
    ExpectSame(Read(dir.File("g.png")), grey);
}

// The chunk types of a PNG file, in order.
std::vector<std::string> ChunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Only the 8 bytes of length and type are read; data and CRC are skipped by length + 12
    // unchecked, and the walk stops at the first offset that leaves fewer than 8 bytes.
    for (size_t at = 8; at + 8 <= png.size();) {
        size_t length = static_cast<unsigned char>(png[at]) << 24 |
                        static_cast<unsigned char>(png[at + 1]) << 16 |
                        static_cast<unsigned char>(png[at + 2]) << 8 |
                        static_cast<unsigned char>(png[at + 3]);
        std::string type = png.substr(at + 4, 4);
        // A run of one type gives one entry, so a file with several IDAT chunks still lists "IDAT"
        // once.
        if (types.empty() || types.back() != type) {
            types.push_back(type);
        }
        at += 12 + length;
    }
    return types;
}

// A colour chunk (sRGB, gAMA, cHRM...) is read differently by different readers: the values
// written are plain 8-bit samples, so the file says nothing but the samples.
TEST(RoundTrips, PngHoldsNoColourChunk) {
    TempDir dir;
    Image colour = Gradient(300, 70); // more than one block of image data
    Image grey = colour;
    ConvertToGrey(&grey);
    // The list is compared exactly: any chunk besides IHDR, IDAT and IEND, colour or other, fails
    // the test.
    for (const Image& image : {grey, colour}) {
        Write(dir.File("p.png"), image);
        EXPECT_EQ(ChunkTypes(ReadFile(dir.File("p.png"))),
                  (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        ExpectSame(Read(dir.File("p.png")), image);
    }
}

TEST(RoundTrips, ChannelsFollowTheDestination) {
    TempDir dir;
    Image colour = Gradient(5, 3);
    // Writing colour into the one-channel raw form stores its luma, the same samples ConvertToGrey
    // gives.
    Write("gris:" + dir.File("c.raw"), colour);
    Image luma = colour;
    ConvertToGrey(&luma);
    ExpectSame(Read("gris:" + dir.File("c.raw"), 5), luma);

    // Writing grey into a plane set repeats the grey samples in all three planes.
    Write("plans:" + dir.File("g"), luma);
    for (const char* plane : {"gr.ima", "gv.ima", "gb.ima"}) {
        EXPECT_EQ(ReadFile(dir.File(plane)), std::string(luma.samples.begin(), luma.samples.end()));
    }
}

// Each int becomes one byte through the char cast, so values such as 0xff and 200 keep their byte
// value.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

TEST(Png, EveryColourTypeAndDepthReadAsStored) {
    // Two pixels on one line (filter byte 0 first), then the 8-bit samples expected.
    std::string palette = PngChunk("PLTE", Bytes({10, 20, 30, 40, 50, 60}));
    struct Case {
        const char* what;
        int depth;
        int colourType;
        std::string line;
        std::string extra;
        int channels;
        std::vector<unsigned char> samples;
        int interlace = 0;
    };
    // At depth 2, 0x60 is 01 10 0000: values 1 and 2, times 255 / 3 = 85, give 85 and 170; at
    // depth 4, 0x3c gives 3 and 12, times 17, so 51 and 204; at 16 bits, 0xfe00 = 65024 gives
    // 65024 × 255 / 65535 ≈ 253.0.
    std::vector<Case> cases = {
        {"grey 1", 1, 0, Bytes({0, 0x40}), "", 1, {0, 255}},
        {"grey 2", 2, 0, Bytes({0, 0x60}), "", 1, {85, 170}},
        {"grey 4", 4, 0, Bytes({0, 0x3c}), "", 1, {51, 204}},
        {"grey 8", 8, 0, Bytes({0, 7, 200}), "", 1, {7, 200}},
        {"grey 16", 16, 0, Bytes({0, 0x12, 0x34, 0xff, 0xff}), "", 1, {0x12, 0xff}},
        {"rgb 8", 8, 2, Bytes({0, 1, 2, 3, 250, 251, 252}), "", 3, {1, 2, 3, 250, 251, 252}},
        // 16 bits are scaled to 8 with rounding, v * 255 / 65535, as stored: no gamma step.
        {"rgb 16",
         16,
         2,
         Bytes({0, 1, 0, 2, 0, 3, 0, 0xfe, 0, 0xfd, 0, 0xfc, 0}),
         "",
         3,
         {1, 2, 3, 253, 252, 251}},
        {"palette 1", 1, 3, Bytes({0, 0x40}), palette, 3, {10, 20, 30, 40, 50, 60}},
        {"palette 8", 8, 3, Bytes({0, 1, 0}), palette, 3, {40, 50, 60, 10, 20, 30}},
        {"palette with transparency",
         8,
         3,
         Bytes({0, 1, 0}),
         palette + PngChunk("tRNS", Bytes({0, 128})),
         3,
         {40, 50, 60, 10, 20, 30}},
        {"grey alpha 8", 8, 4, Bytes({0, 9, 0, 99, 255}), "", 1, {9, 99}},
        {"grey alpha 16", 16, 4, Bytes({0, 9, 0, 0, 0, 99, 0, 0x80, 0}), "", 1, {9, 99}},
        {"rgba 8", 8, 6, Bytes({0, 1, 2, 3, 0, 4, 5, 6, 128}), "", 3, {1, 2, 3, 4, 5, 6}},
        {"rgba 16",
         16,
         6,
         Bytes({0, 1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 0, 0xff, 0xff}),
         "",
         3,
         {1, 2, 3, 4, 5, 6}},
        // Interlaced, two pixels on one line: the first pass holds pixel 0, the sixth pixel 1.
        {"interlaced grey 8", 8, 0, Bytes({0, 7, 0, 200}), "", 1, {7, 200}, 1},
        {"rgb with gamma of sRGB",
         8,
         2,
         Bytes({0, 1, 2, 3, 250, 251, 252}),
         PngChunk("gAMA", BigEndian32(45455)),
         3,
         {1, 2, 3, 250, 251, 252}},
    };
    TempDir dir;
    // Each case is a 2 × 1 image written over the same t.png. Alpha and tRNS are dropped and gAMA
    // changes nothing: grey with alpha gives one channel, palettes give three.
    for (const Case& c : cases) {
        WriteFile(dir.File("t.png"),
                  MakePng(2, 1, c.depth, c.colourType, c.line, c.extra, c.interlace));
        Image image = Read(dir.File("t.png"));
        EXPECT_EQ(image.width, 2) << c.what;
        EXPECT_EQ(image.height, 1) << c.what;
        EXPECT_EQ(image.channels, c.channels) << c.what;
        EXPECT_EQ(image.samples, c.samples) << c.what;
    }
}

// A JPEG start of frame that announces the given size, in a file with nothing else usable.
std::string JpegFrame(int width, int height) {
    // After the start marker, the frame marker (ff c0) carries precision 8, the height then the
    // width as big-endian 16-bit numbers, and one component; a scan header and the end marker
    // follow, with no tables and no coded data.
    return Bytes({0xff,
                  0xd8,
                  0xff,
                  0xc0,
                  0,
                  11,
                  8,
                  height >> 8,
                  height & 0xff,
                  width >> 8,
                  width & 0xff,
                  1,
                  1,
                  0x11,
                  0,
                  0xff,
                  0xda,
                  0,
                  8,
                  1,
                  1,
                  0,
                  0,
                  63,
                  0,
                  0xff,
                  0xd9});
}

// Reads the image under a 64 MiB data limit, then ends with status 0 when it was refused as cut
// short.
void ReadWithinDataLimit(const std::string& path) {
    // Soft and hard limits are both 64 << 20 = 67108864 bytes; the declared 16000 × 16000 RGB
    // image needs 768000000, over eleven times that. This runs in the death test's child, so the
    // limit stays there.
    struct rlimit limit = {64 << 20, 64 << 20};
    setrlimit(RLIMIT_DATA, &limit);
    Image image;
    std::string message;
    bool ok = ReadImage(Name(path), 0, 0, &image, &message);
    // The message goes to stderr so that EXPECT_EXIT can match "fichier tronque" there; the
    // status, 0 only for that exact refusal, also decides.
    fprintf(stderr, "%s", message.c_str());
    exit(!ok && message == path + " : fichier tronque" ? 0 : 1);
}

// A few bytes that declare a large image are refused as cut short before the image is
// allocated: the reader runs within a data limit far below the declared size. (AddressSanitizer
// reserves more address space than any such limit allows, so its build only checks the message.)
TEST(BadFiles, ShortPngDeclaringALargeImageAllocatesNothing) {
    TempDir dir;
    std::string path = dir.File("big.png");
    // Four filtered bytes stand against a declared 16000 × 16000 × 3 = 768000000 samples.
    WriteFile(path, MakePng(16000, 16000, 8, 2, Bytes({0, 1, 2, 3})));
    EXPECT_EQ(ReadError(path), path + " : fichier tronque");
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EXIT(ReadWithinDataLimit(path), ::testing::ExitedWithCode(0), "fichier tronque");
#endif
}

// A small image whose text chunk declares 1.6 GB before the image data: refused as cut short
// before any buffer of that length is taken.
TEST(BadFiles, ChunkLongerThanTheFileAllocatesNothing) {
    TempDir dir;
    std::string path = dir.File("text.png");
    std::string png = MakePng(6, 5, 8, 2, Bytes({0, 1, 2, 3}));
    // The length bytes 61 00 00 25 declare 0x61000025 = 1627389989 bytes of tEXt data, while only
    // "date:create" and the rest of the file follow.
    std::string chunk = std::string("\x61\x00\x00\x25", 4) + "tEXtdate:create";
    // Offset 33 lies just past the 8-byte signature and the IHDR chunk (4 + 4 + 13 + 4 = 25
    // bytes), so the chunk comes before IDAT.
    WriteFile(path, png.substr(0, 33) + chunk + png.substr(33));
    EXPECT_EQ(ReadError(path), path + " : fichier tronque");
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EXIT(ReadWithinDataLimit(path), ::testing::ExitedWithCode(0), "fichier tronque");
#endif
}

TEST(BadFiles, PngAndJpegFaultsNamedInTheMessage) {
    TempDir dir;
    std::string png = MakePng(2, 1, 8, 0, Bytes({0, 7, 200}));
    std::string badCrc = png;
    badCrc[29] ^= 1; // the last byte of the header's CRC
    Write(dir.File("ok.jpg"), Read("gris:" SAMPLES_DIR "/camera.raw", 512));
    std::string jpeg = ReadFile(dir.File("ok.jpg"));
    struct Case {
        std::string file;
        std::string bytes;
        std::string error; // the start of the message, after "FILE : "
    };
    // A colour type of 7 does not exist in PNG; ff d8 ff d9 is a start marker followed at once by
    // the end marker; the last case cuts bytes 300 to 599 out of a valid JPEG.
    std::vector<Case> cases = {
        {"a.png", "", "ce n'est pas une image PNG"},
        {"a.png", "P5\n2 2\n255\nabcd", "ce n'est pas une image PNG"},
        {"a.png", png.substr(0, 20), "fichier tronque"},
        {"a.png", png.substr(0, png.size() - 20), "fichier tronque"},
        {"a.png", badCrc, "PNG corrompu ("},
        {"a.png", MakePng(100000, 100000, 8, 0, Bytes({0, 1})),
         "dimensions trop grandes pour la memoire (100000 x 100000)"},
        {"a.png", MakePng(2, 1, 8, 7, Bytes({0, 7, 200})), "PNG corrompu ("},
        {"a.jpg", "", "ce n'est pas une image JPEG"},
        {"a.jpg", png, "ce n'est pas une image JPEG"},
        {"a.jpg", jpeg.substr(0, jpeg.size() / 2), "fichier tronque"},
        {"a.jpg", JpegFrame(65000, 65000),
         "dimensions trop grandes pour la memoire (65000 x 65000)"},
        {"a.jpg", Bytes({0xff, 0xd8, 0xff, 0xd9}), "JPEG corrompu (aucune image dans le fichier)"},
        {"a.jpg", jpeg.substr(0, 300) + jpeg.substr(600), "JPEG corrompu ("},
    };
    for (const Case& c : cases) {
        WriteFile(dir.File(c.file), c.bytes);
        std::string message = ReadError(dir.File(c.file));
        // Only the start of each message is compared, so the details in parentheses after the
        // reason may vary.
        EXPECT_EQ(message.rfind(dir.File(c.file) + " : " + c.error, 0), 0u)
            << c.error << " / " << message;
    }
    std::string missing = dir.File("missing.png");
    // The text in parentheses is the system's wording for the open error.
    EXPECT_EQ(ReadError(missing),
              missing + " : impossible d'ouvrir le fichier (No such file or directory)");
    // A file named only ".png" still parses as a PNG name, and is refused when it is opened.
    EXPECT_EQ(ReadError(dir.path + "/.png"),
              dir.path + "/.png : impossible d'ouvrir le fichier (No such file or directory)");
    // A directory with a netpbm name gets its own refusal, not an open or read error.
    ASSERT_EQ(mkdir(dir.File("d.pgm").c_str(), 0700), 0);
    EXPECT_EQ(ReadError(dir.File("d.pgm")),
              dir.File("d.pgm") + " : c'est un repertoire, pas un fichier");
}

TEST(IndexImages, RenderedThroughTheirPalette) {
    TempDir dir;
    // Entry i is (i, 255 - i, 3 i mod 256).
    std::string palette;
    // The palette text holds all 256 red values, then the 256 greens, then the 256 blues, one per
    // line.
    for (int component = 0; component < 3; component++) {
        for (int i = 0; i < 256; i++) {
            int value = component == 0 ? i : component == 1 ? 255 - i : (3 * i) % 256;
            palette += std::to_string(value) + "\n";
        }
    }
    WriteFile(dir.File("p.lut"), palette);
    // Indices 0, 1, 255, 128, 2, 0 over 3 columns and 2 lines; index 255 gives (255, 0, 765 mod
    // 256 = 253) and 128 gives (128, 127, 384 mod 256 = 128).
    WriteFile(dir.File("ps.ima"), std::string("\x00\x01\xff\x80\x02\x00", 6));
    Image image = Read("index:" + dir.File("p"), 3, 2);
    ExpectSame(image,
               MakeImage(3, 2, 3,
                         {0, 255, 0, 1, 254, 3, 255, 0, 253, 128, 127, 128, 2, 253, 6, 0, 255, 0}));
}

TEST(IndexImages, BadPaletteFiles) {
    TempDir dir;
    // Two index bytes at 2 columns make one line, which the last read turns into six samples of 7.
    WriteFile(dir.File("ps.ima"), "ab");
    std::string full;
    for (int i = 0; i < 768; i++) {
        full += "7\n";
    }
    struct Case {
        std::string palette;
        std::string error;
    };
    std::vector<Case> cases = {
        {"", "palette incomplete ou illisible (0 valeurs lues sur 768)"},
        {full.substr(0, 2 * 767), "palette incomplete ou illisible (767 valeurs lues sur 768)"},
        {"12\nrouge\n", "palette incomplete ou illisible (1 valeurs lues sur 768)"},
        {"256\n" + full, "valeur de palette hors de 0 a 255 (ligne 1)"},
        {full.substr(0, 10) + "-1\n" + full, "valeur de palette hors de 0 a 255 (ligne 6)"},
        {full + "7\n", "ce n'est pas un fichier palette (plus de 768 valeurs)"},
        {std::string(70000, '1'), "ce n'est pas un fichier palette (trop long)"},
    };
    for (const Case& c : cases) {
        WriteFile(dir.File("p.lut"), c.palette);
        // The errors name the .lut file, not the index: name.
        EXPECT_EQ(ReadError("index:" + dir.File("p"), 2), dir.File("p.lut") + " : " + c.error);
    }
    WriteFile(dir.File("p.lut"), full);
    EXPECT_EQ(Read("index:" + dir.File("p"), 2).samples, std::vector<unsigned char>(6, 7));
}

TEST(RawForms, LinesFollowFromTheSize) {
    TempDir dir;
    WriteFile(dir.File("g.raw"), std::string(12, 'x'));
    // 12 bytes at 4 columns make 3 lines; given 12 columns and 1 line, they agree exactly.
    EXPECT_EQ(Read("gris:" + dir.File("g.raw"), 4).height, 3);
    EXPECT_EQ(Read("gris:" + dir.File("g.raw"), 12, 1).height, 1);
    std::string g = dir.File("g.raw");
    EXPECT_EQ(ReadError("gris:" + g),
              g + " : fichier brut : le nombre de colonnes (-c) est necessaire");
    EXPECT_EQ(ReadError("gris:" + g, 5),
              g + " : 12 octets, pas un nombre entier de lignes de 5 colonnes");
    EXPECT_EQ(ReadError("gris:" + g, 4, 2), g + " : 3 lignes de 4 colonnes, -l en demande 2");
    // With 24 columns, 12 bytes are half a line: refused like any size that is not a whole number
    // of lines.
    EXPECT_EQ(ReadError("gris:" + g, 24),
              g + " : 12 octets, pas un nombre entier de lignes de 24 colonnes");
    WriteFile(dir.File("e.raw"), "");
    // An empty raw file is refused as an empty image.
    EXPECT_EQ(ReadError("gris:" + dir.File("e.raw"), 4), dir.File("e.raw") + " : image vide");

    // The planes of one set must agree.
    WriteFile(dir.File("pr.ima"), std::string(12, 'r'));
    WriteFile(dir.File("pv.ima"), std::string(12, 'v'));
    // pr and pv make 3 lines of 4 columns, pb only 2; the message names the plane that disagrees
    // and the red plane it is set against.
    WriteFile(dir.File("pb.ima"), std::string(8, 'b'));
    EXPECT_EQ(ReadError("plans:" + dir.File("p"), 4),
              dir.File("pb.ima") + " : 2 lignes, " + dir.File("pr.ima") + " en a 3");
    // With no files for set q, the first plane, qr.ima, is the one reported.
    EXPECT_EQ(ReadError("plans:" + dir.File("q"), 4)
                  .rfind(dir.File("qr.ima") + " : impossible d'ouvrir le fichier (", 0),
              0u);
}

TEST(Netpbm, HeadersAndTheirFaults) {
    TempDir dir;
    std::string p = dir.File("x.pgm");
    // Comments after # and tabs serve as separators in the header; the samples start right after
    // the whitespace that follows 255.
    WriteFile(p, "P5 # comment\n2\t3 # more\n255\nabcdef");
    Image image = Read(p);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(std::string(image.samples.begin(), image.samples.end()), "abcdef");
    struct Case {
        std::string bytes;
        std::string error;
    };
    // A 2 × 2 grey image needs 4 sample bytes and gets 3, a 2 × 2 colour one needs 12 and gets 11.
    // A width of 99999999999 is refused as a broken header, while 100000 × 100000 parses and is
    // refused by size.
    std::vector<Case> cases = {
        {"", "ce n'est pas une image PGM ou PPM"},
        {"\x89PNG\r\n", "ce n'est pas une image PGM ou PPM"},
        {"P2\n2 2\n255\n1 2 3 4\n",
         "format non pris en charge (P2 ; seuls P5 et P6 binaires le sont)"},
        {"P5\n2 2\n65535\n", "format non pris en charge (valeur maximale 65535 ; seule 255 l'est)"},
        {"P5\n2 2\n", "en-tete PGM/PPM corrompu ou tronque"},
        {"P5\n2 x\n255\n", "en-tete PGM/PPM corrompu ou tronque"},
        {"P5\n2 2\n255\nabc", "fichier tronque"},
        {"P6\n2 2\n255\nabcdefghijk", "fichier tronque"},
        {"P5\n0 2\n255\n", "image vide"},
        {"P5\n100000 100000\n255\n", "dimensions trop grandes pour la memoire (100000 x 100000)"},
        {"P6\n99999999999 1\n255\n", "en-tete PGM/PPM corrompu ou tronque"},
    };
    for (const Case& c : cases) {
        WriteFile(p, c.bytes);
        EXPECT_EQ(ReadError(p), p + " : " + c.error) << c.bytes;
    }
}

TEST(Writes, FailedWriteLeavesNothing) {
    TempDir dir;
    Image image = Gradient(8, 8);
    std::string message;
    for (std::string form : {"png", "jpg", "ppm", "gris"}) {
        // /dev/full can be opened but fails every write. The text only chooses the form; the path
        // is then set to /dev/full itself.
        std::string text = form == "gris" ? "gris:/dev/full" : "/dev/full." + form;
        ImageName name = Name(text);
        name.path = "/dev/full";
        EXPECT_FALSE(WriteImage(name, image, &message)) << form;
        EXPECT_EQ(message.rfind("/dev/full : erreur ecriture", 0), 0u) << message;
    }
    // A plane set whose last plane cannot be created leaves no plane behind.
    ASSERT_EQ(mkdir(dir.File("pb.ima").c_str(), 0700), 0);
    EXPECT_FALSE(WriteImage(Name("plans:" + dir.File("p")), image, &message));
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"pb.ima"});
    // An index destination is refused here as well.
    EXPECT_FALSE(WriteImage(Name("index:" + dir.File("p")), image, &message));
}

// Sends the signals to this process from a helper process, one tenth of a second apart. Should
// the process still live five seconds later, signals it holds or ignores wrongly, the helper ends
// it with SIGKILL, so that the fault shows as a wrong status rather than a hang.
void SignalFromOutside(std::vector<int> signalNumbers) {
    pid_t target = getpid();
    // The parent returns at once to go on with the test; only the child sends the signals.
    if (fork() != 0) {
        return;
    }
    for (int signalNumber : signalNumbers) {
        usleep(100000);
        kill(target, signalNumber);
    }
    // Once the target ends, the child is re-parented and getppid no longer returns it; 100 checks
    // 50 ms apart make the five seconds.
    for (int i = 0; i < 100 && getppid() == target; i++) {
        usleep(50000);
    }
    if (getppid() == target) {
        kill(target, SIGKILL);
    }
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    _exit(0);
}

// A plane set whose blue plane is a named pipe with no reader: the red and green planes are
// written whole, then the open of the blue one waits. A signal arriving there removes both planes
// (the set is not complete), leaves the pipe, and ends the process as that signal does; a signal
// ignored at start stays ignored.
TEST(Writes, SignalRemovesAnUnfinishedDestination) {
    struct Case {
        int ignored;           // ignored before the handlers are installed, or 0
        std::vector<int> sent; // in this order
        int ending;            // the signal that should end the process
    };
    const Case cases[] = {
        {0, {SIGTERM}, SIGTERM},
        {0, {SIGINT}, SIGINT},
        {SIGHUP, {SIGHUP, SIGINT}, SIGINT},
    };
    Image image = Gradient(64, 64);
    for (const Case& c : cases) {
        TempDir dir;
        // Opening a FIFO for writing blocks until a reader opens it, and no process here does, so
        // the write stops at the blue plane.
        ASSERT_EQ(mkfifo(dir.File("pb.ima").c_str(), 0644), 0);
        ImageName name = Name("plans:" + dir.File("p"));
        // The block runs in a child process; reaching _exit(0) means WriteImage came back, which
        // fails the KilledBySignal expectation.
        EXPECT_EXIT(
            {
                if (c.ignored != 0) {
                    // Set before RemoveOutputsOnSignal: in the third case SIGHUP must stay
                    // ignored, so the SIGINT after it is the one that ends the process.
                    signal(c.ignored, SIG_IGN);
                }
                RemoveOutputsOnSignal();
                SignalFromOutside(c.sent);
                std::string message;
                WriteImage(name, image, &message);
                _exit(0);
            },
            ::testing::KilledBySignal(c.ending), "")
            << c.ending;
        // Only the pipe remains: the red and green planes, though written whole, were removed.
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"pb.ima"});
    }
}

// A run that a signal ends leaves no output looking like its result, even one written whole;
// the destination of an earlier write is done with and stays.
TEST(Writes, SignalRemovesEveryDestinationAProgramKeeps) {
    TempDir dir;
    Image image = Gradient(4, 4);
    // With KeepEarlierOutputs(true), the destinations of all three writes stay marked for removal,
    // so SIGTERM removes both plane sets and the PNG.
    EXPECT_EXIT(
        {
            RemoveOutputsOnSignal();
            KeepEarlierOutputs(true);
            std::string message;
            if (WriteImage(Name("plans:" + dir.File("p")), image, &message) &&
                WriteImage(Name(dir.File("a.png")), image, &message) &&
                WriteImage(Name("plans:" + dir.File("q")), image, &message)) {
                // Raised only once all three writes succeeded; otherwise _exit(0) fails the
                // expectation.
                raise(SIGTERM);
            }
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // An empty folder: the PNG and both plane sets were all removed.
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{});
}

TEST(Writes, SignalAfterAWholeWriteRemovesTheLastDestination) {
    TempDir dir;
    Image image = Gradient(4, 4);
    ImageName earlier = Name("gris:" + dir.File("a.raw"));
    ImageName last = Name("plans:" + dir.File("p"));
    // Without KeepEarlierOutputs, only the last destination is removed: a.raw stays, the p planes
    // go.
    EXPECT_EXIT(
        {
            RemoveOutputsOnSignal();
            std::string message;
            if (WriteImage(earlier, image, &message) && WriteImage(last, image, &message)) {
                raise(SIGTERM);
            }
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"a.raw"});
}

} // namespace
