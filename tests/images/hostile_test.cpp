// Hostile input for the image unit, convertir and qualite: truncated, mutated (fixed seed) and
// forged PNG, JPEG and PGM/PPM files. Every one is either read whole or refused with a message
// naming the file; the programs end with status 0 or 1, never by a signal, and leave no output
// behind a failure. Run under the sanitizers, this also checks every buffer access.
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "images.h"
#include "png_fixture.h"

namespace {

Image Gradient(long width, long height, int channels) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    for (long i = 0; i < width * height * channels; i++) {
        image.samples.push_back(static_cast<unsigned char>((i * 37) ^ (i >> 5)));
    }
    return image;
}

std::string Encoded(const TempDir& dir, const std::string& file, const Image& image) {
    ImageName name;
    std::string message;
    EXPECT_TRUE(ParseImageName(dir.File(file), &name, &message));
    EXPECT_TRUE(WriteImage(name, image, &message)) << message;
    return ReadFile(dir.File(file));
}

// The well-formed files the mutants start from, with the extension that names their form.
struct Seed {
    std::string extension;
    std::string bytes;
};

std::vector<Seed> Seeds(const TempDir& dir) {
    std::string grey16;
    for (int y = 0; y < 12; y++) {
        grey16.push_back(0);
        for (int x = 0; x < 9; x++) {
            grey16 += BigEndian32((x * 7001 + y * 313) & 0xffff).substr(2);
        }
    }
    std::string palette = PngChunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6));
    std::string indices;
    for (int y = 0; y < 5; y++) {
        indices += std::string("\x00\x5a\xa5", 3); // filter 0, then 1-bit indices
    }
    return {
        {"png", Encoded(dir, "a.png", Gradient(40, 30, 3))},
        {"png", MakePng(9, 12, 16, 0, grey16)},
        {"png", MakePng(20, 5, 1, 3, indices, palette)},
        {"jpg", Encoded(dir, "a.jpg", Gradient(40, 30, 3))},
        {"jpg", Encoded(dir, "b.jpg", Gradient(33, 17, 1))},
        {"pgm", Encoded(dir, "a.pgm", Gradient(13, 7, 1))},
        {"ppm", Encoded(dir, "a.ppm", Gradient(13, 7, 3))},
    };
}

// A PNG mutant that keeps its chunk checksums right, so that the damage reaches the header
// fields and the compressed data instead of stopping at the first checksum.
std::string MutateChunk(std::string png, std::mt19937& random) {
    std::vector<size_t> starts;
    for (size_t at = 8; at + 12 <= png.size();) {
        size_t length = (static_cast<unsigned char>(png[at]) << 24) |
                        (static_cast<unsigned char>(png[at + 1]) << 16) |
                        (static_cast<unsigned char>(png[at + 2]) << 8) |
                        static_cast<unsigned char>(png[at + 3]);
        if (length > png.size() - at - 12) {
            break;
        }
        if (length > 0) {
            starts.push_back(at);
        }
        at += 12 + length;
    }
    if (starts.empty()) {
        return png;
    }
    size_t at = starts[random() % starts.size()];
    size_t length =
        (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    length |= (static_cast<size_t>(static_cast<unsigned char>(png[at + 1])) << 16);
    png[at + 8 + random() % length] = static_cast<char>(random());
    std::string type = png.substr(at + 4, 4);
    std::string chunk = PngChunk(type, png.substr(at + 8, length));
    return png.replace(at, chunk.size(), chunk);
}

// The mutants of one seed: cuts at many lengths, a few bytes overwritten at random places,
// and for PNG chunk-aware damage.
std::vector<std::string> Mutants(const Seed& seed, std::mt19937& random) {
    std::vector<std::string> mutants;
    const std::string& bytes = seed.bytes;
    for (size_t cut :
         {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{8}, size_t{16}, size_t{24}, size_t{33},
          bytes.size() / 3, bytes.size() / 2, bytes.size() - 2, bytes.size() - 1}) {
        mutants.push_back(bytes.substr(0, cut));
    }
    for (int i = 0; i < 120; i++) {
        std::string mutant = bytes;
        int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; c++) {
            // Most damage lands in the first bytes, where the headers are.
            size_t span = random() % 2 ? std::min<size_t>(64, mutant.size()) : mutant.size();
            mutant[random() % span] = static_cast<char>(random());
        }
        mutants.push_back(mutant);
        if (seed.extension == "png") {
            mutants.push_back(MutateChunk(bytes, random));
        }
    }
    return mutants;
}

// Forged headers that announce images far beyond memory, and beyond what the formats allow.
struct Forgery {
    std::string extension;
    std::string bytes;
    bool beyondMemory; // refused as too large for memory, before anything is allocated
};

std::vector<Forgery> Forgeries() {
    std::string sof =
        std::string("\xff\xd8\xff\xc0\x00\x0b\x08\xfe\x4c\xfe\x4c\x01\x01\x11\x00", 15);
    return {
        {"png", MakePng(100000, 100000, 8, 2, std::string(4, '\0')), true},
        {"png", MakePng(0x7fffffff, 1, 8, 0, std::string(4, '\0')), false},
        {"jpg", sof + std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xff\xd9", 12), true},
        {"pgm", "P5\n100000 100000\n255\n", true},
        {"ppm", "P6\n4294967297 1\n255\nabc", false},
    };
}

TEST(Hostile, TheUnitReadsOrRefusesEveryMutant) {
    TempDir dir, seeds;
    std::mt19937 random(20261212);
    int refused = 0, read = 0;
    std::vector<std::pair<std::string, std::string>> all;
    for (const Seed& seed : Seeds(seeds)) {
        for (const std::string& mutant : Mutants(seed, random)) {
            all.push_back({seed.extension, mutant});
        }
    }
    for (const Forgery& forged : Forgeries()) {
        all.push_back({forged.extension, forged.bytes});
    }
    for (const auto& [extension, bytes] : all) {
        std::string path = dir.File("m." + extension);
        WriteFile(path, bytes);
        ImageName name;
        Image image;
        std::string message;
        ASSERT_TRUE(ParseImageName(path, &name, &message));
        if (ReadImage(name, 0, 0, &image, &message)) {
            read++;
            EXPECT_EQ(image.samples.size(),
                      static_cast<size_t>(image.width * image.height * image.channels));
        } else {
            refused++;
            EXPECT_EQ(message.rfind(path + " : ", 0), 0u) << message;
            EXPECT_GT(message.size(), path.size() + 3);
        }
    }
    // The mutants reach both outcomes: the test is not only feeding files that fail at once.
    EXPECT_GT(read, 50);
    EXPECT_GT(refused, 200);
    for (const Forgery& forged : Forgeries()) {
        if (!forged.beyondMemory) {
            continue;
        }
        std::string path = dir.File("f." + forged.extension);
        WriteFile(path, forged.bytes);
        ImageName name;
        Image image;
        std::string message;
        ASSERT_TRUE(ParseImageName(path, &name, &message));
        EXPECT_FALSE(ReadImage(name, 0, 0, &image, &message));
        EXPECT_NE(message.find("dimensions trop grandes pour la memoire"), std::string::npos)
            << message;
    }
}

TEST(Hostile, ProgramsEndCleanlyOnMutants) {
    TempDir dir, seeds;
    std::mt19937 random(4096);
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const Seed& seed : Seeds(seeds)) {
        std::vector<std::string> mutants = Mutants(seed, random);
        for (size_t i = 0; i < mutants.size(); i += 9) {
            chosen.push_back({seed.extension, mutants[i]});
        }
    }
    for (const Forgery& forged : Forgeries()) {
        chosen.push_back({forged.extension, forged.bytes});
    }
    WriteFile(dir.File("ref.pgm"), "P5\n13 7\n255\n" + std::string(91, 'r'));
    for (const auto& [extension, bytes] : chosen) {
        std::string input = "m." + extension;
        WriteFile(dir.File(input), bytes);
        for (std::string output : {"o.png", "plans:o"}) {
            RunResult run = RunProgram(CONVERTIR_PROGRAM, {input, output}, dir.path);
            ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
            std::vector<std::string> files = ListDir(dir.path);
            if (run.status == 0) {
                EXPECT_EQ(run.err.rfind("colonnes=", 0), 0u) << run.err;
                for (const std::string& file : files) {
                    if (file[0] == 'o') {
                        unlink(dir.File(file).c_str());
                    }
                }
            } else {
                EXPECT_EQ(run.err.rfind("convertir : m." + extension + " : ", 0), 0u) << run.err;
                EXPECT_EQ(files, (std::vector<std::string>{input, "ref.pgm"})) << run.err;
            }
        }
        RunResult run = RunProgram(QUALITE_PROGRAM, {"-t", "ref.pgm", input}, dir.path);
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
        if (run.status == 1) {
            EXPECT_EQ(run.err.rfind("qualite : ", 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.err.rfind("echantillons\teqm\tpsnr\tecart_max\tssim\n", 0), 0u);
        }
        unlink(dir.File(input).c_str());
    }
}

} // namespace
