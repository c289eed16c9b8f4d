// The files the image unit writes, handed to the image programs of other makers that users
// have: ImageMagick, OpenJPEG's lossless coder, pngquant, libpng read with no transformation and
// libjpeg-turbo's djpeg. Each must read the very samples that were written, grey and colour.
#include <csetjmp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "images.h"

namespace {

// Every grey level, and neighbours that differ: a reader that maps values through a curve, or
// mixes channels, changes some of them.
Image Picture(int channels) {
    Image image;
    image.width = 67;
    image.height = 45;
    image.channels = channels;
    for (long y = 0; y < image.height; y++) {
        for (long x = 0; x < image.width; x++) {
            for (int c = 0; c < channels; c++) {
                image.samples.push_back(
                    static_cast<unsigned char>(((x * 7 + y * 3) ^ (y >> 2)) + c * 85));
            }
        }
    }
    return image;
}

// A picture of few colours, which pngquant keeps exactly.
Image FewColours(int channels) {
    Image image = Picture(channels);
    for (unsigned char& sample : image.samples) {
        sample = static_cast<unsigned char>((sample & 0xe0) | 0x11);
    }
    return image;
}

std::string Peer(const char* name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
        std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

#define REQUIRE_PEER(variable, name, package)                                                      \
    std::string variable = Peer(name);                                                             \
    if (variable.empty()) {                                                                        \
        GTEST_SKIP() << name << " is not installed (Debian package " package ")";                  \
    }

void Write(const std::string& path, const Image& image) {
    ImageName name;
    std::string message;
    ASSERT_TRUE(ParseImageName(path, &name, &message)) << message;
    ASSERT_TRUE(WriteImage(name, image, &message)) << message;
}

Image Read(const std::string& path) {
    ImageName name;
    std::string message;
    Image image;
    EXPECT_TRUE(ParseImageName(path, &name, &message)) << message;
    EXPECT_TRUE(ReadImage(name, 0, 0, &image, &message)) << message;
    return image;
}

void ExpectSamples(const Image& read, const Image& written, const std::string& what) {
    EXPECT_EQ(read.width, written.width) << what;
    EXPECT_EQ(read.height, written.height) << what;
    ASSERT_EQ(read.channels, written.channels) << what;
    EXPECT_TRUE(read.samples == written.samples) << what << ": the samples differ";
}

void RunPeer(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
    RunResult r = RunProgram(program, args, dir.path);
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
}

const char* const kForms[2][2] = {{"p.png", "p.pgm"}, {"p.png", "p.ppm"}};

TEST(Peers, ImageMagickReadsTheWrittenSamples) {
    REQUIRE_PEER(convert, "convert", "imagemagick");
    for (int channels : {1, 3}) {
        for (const char* form : kForms[channels / 3]) {
            TempDir dir;
            Image image = Picture(channels);
            Write(dir.File(form), image);
            // The samples as ImageMagick holds them, dumped with no header.
            std::string dump = channels == 1 ? "gray:dump" : "rgb:dump";
            RunPeer(convert, {form, "-depth", "8", dump}, dir);
            std::string expected(image.samples.begin(), image.samples.end());
            EXPECT_TRUE(ReadFile(dir.File("dump")) == expected) << form << " read otherwise";
        }
    }
}

TEST(Peers, LosslessJpeg2000RoundTripIsExact) {
    REQUIRE_PEER(compress, "opj_compress", "libopenjp2-tools");
    REQUIRE_PEER(decompress, "opj_decompress", "libopenjp2-tools");
    for (int channels : {1, 3}) {
        for (const char* form : kForms[channels / 3]) {
            TempDir dir;
            Image image = Picture(channels);
            Write(dir.File(form), image);
            // OpenJPEG's default is the reversible wavelet with no quantization: lossless.
            RunPeer(compress, {"-i", form, "-o", "p.j2k"}, dir);
            const char* back = channels == 1 ? "back.pgm" : "back.ppm";
            RunPeer(decompress, {"-i", "p.j2k", "-o", back}, dir);
            ExpectSamples(Read(dir.File(back)), image, std::string(form) + " through JPEG 2000");
        }
    }
}

TEST(Peers, PngquantKeepsAPictureOfFewColours) {
    REQUIRE_PEER(pngquant, "pngquant", "pngquant");
    for (int channels : {1, 3}) {
        TempDir dir;
        Image image = FewColours(channels);
        Write(dir.File("p.png"), image);
        RunPeer(pngquant, {"--nofs", "--output", "q.png", "256", "--", "p.png"}, dir);
        // pngquant writes a palette of colours: a grey picture comes back as equal channels.
        Image back = Read(dir.File("q.png"));
        if (channels == 1) {
            ConvertToGrey(&back);
        }
        ExpectSamples(back, image, "pngquant");
    }
}

// libpng's own reader with no transformation asked: the stored rows, whatever chunks say.
struct PlainPng {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = -1;
    std::vector<unsigned char> samples;
    std::vector<std::string> chunks; // the ancillary chunks libpng found
};

void ReadPlain(FILE* file, png_structp png, png_infop info, PlainPng* plain) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        plain->colourType = -1;
        return;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    plain->width = png_get_image_width(png, info);
    plain->height = png_get_image_height(png, info);
    plain->depth = png_get_bit_depth(png, info);
    plain->colourType = png_get_color_type(png, info);
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < plain->height; y++) {
        plain->samples.insert(plain->samples.end(), rows[y], rows[y] + rowBytes);
    }
    if (png_get_valid(png, info, PNG_INFO_sRGB))
        plain->chunks.push_back("sRGB");
    if (png_get_valid(png, info, PNG_INFO_gAMA))
        plain->chunks.push_back("gAMA");
    if (png_get_valid(png, info, PNG_INFO_cHRM))
        plain->chunks.push_back("cHRM");
    if (png_get_valid(png, info, PNG_INFO_iCCP))
        plain->chunks.push_back("iCCP");
}

TEST(Peers, LibpngReadsTheStoredSamplesWithNoColourChunk) {
    for (int channels : {1, 3}) {
        TempDir dir;
        Image image = Picture(channels);
        Write(dir.File("p.png"), image);
        FILE* file = fopen(dir.File("p.png").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PlainPng plain;
        ReadPlain(file, png, info, &plain);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        EXPECT_EQ(plain.colourType, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(plain.depth, 8);
        EXPECT_EQ(plain.width, 67u);
        EXPECT_EQ(plain.height, 45u);
        EXPECT_TRUE(plain.samples == image.samples) << channels << " channels";
        EXPECT_EQ(plain.chunks, std::vector<std::string>{});
    }
}

// The same library decodes on both sides, with the same settings: djpeg's picture is the one
// the toolkit reads back, sample for sample.
TEST(Peers, DjpegDecodesTheWrittenJpegAsTheToolkitReadsIt) {
    REQUIRE_PEER(djpeg, "djpeg", "libjpeg-turbo-progs");
    for (int channels : {1, 3}) {
        TempDir dir;
        Write(dir.File("p.jpg"), Picture(channels));
        const char* decoded = channels == 1 ? "d.pgm" : "d.ppm";
        RunPeer(djpeg, {"-pnm", "-outfile", decoded, "p.jpg"}, dir);
        ExpectSamples(Read(dir.File(decoded)), Read(dir.File("p.jpg")), "djpeg");
    }
}

} // namespace
