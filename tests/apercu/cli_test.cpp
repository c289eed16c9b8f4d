// Command-line tests of apercu: the report's chain (detail, vues, histogramme) on a made
// picture, and every refusal before an output exists.
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "images.h"

namespace {

const std::string program = APERCU_PROGRAM;

// Each test gets its own TempDir. Run hands dir.path to RunProgram, and the tests name their files
// relative to it and then find the outputs through dir.File.
struct Apercu : ::testing::Test {
    TempDir dir;
    RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(program, args, dir.path);
    }
};

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's fatal assertions need a void function.
// On failure the message is recorded and an empty Image comes back. The && skips ReadImage when
// the name does not parse. `columns` goes to ReadImage; the grey raw crop below needs 64 there.
Image ReadOrFail(const std::string& text, long columns = 0) {
    ImageName name;
    Image image;
    std::string message;
    EXPECT_TRUE(ParseImageName(text, &name, &message) &&
                ReadImage(name, columns, 0, &image, &message))
        << message;
    return image;
}

// A 300 x 200 colour picture, smooth but for a noisy square at (160, 96).
void WritePicture(const std::string& path) {
    // The square covers x 160 to 223 and y 96 to 159, 64 x 64, which is what detail -t 64 must
    // find. Outside it, red is x / 2, green is y and blue is 90. A failed ASSERT here only leaves
    // WritePicture, not the test.
    Image image;
    image.width = 300;
    image.height = 200;
    image.channels = 3;
    unsigned seed = 1;
    for (long y = 0; y < image.height; y++) {
        for (long x = 0; x < image.width; x++) {
            bool noisy = x >= 160 && x < 224 && y >= 96 && y < 160;
            // A linear congruential generator that wraps mod 2^32 from seed 1, so the noise is the
            // same each run. The top byte is taken because the low bits of such a generator repeat
            // quickly.
            seed = seed * 1103515245u + 12345u;
            unsigned char noise = static_cast<unsigned char>(seed >> 24);
            image.samples.push_back(noisy ? noise : static_cast<unsigned char>(x / 2));
            image.samples.push_back(static_cast<unsigned char>(y));
            image.samples.push_back(noisy ? static_cast<unsigned char>(255 - noise) : 90);
        }
    }
    ImageName name;
    std::string message;
    ASSERT_TRUE(ParseImageName(path, &name, &message) && WriteImage(name, image, &message))
        << message;
}

TEST_F(Apercu, DetailThenViewsOfAPicture) {
    WritePicture(dir.File("photo.png"));
    // The corner is reported on standard error, not standard output.
    RunResult detail = Run({"detail", "-t", "64", "photo.png"});
    EXPECT_EQ(detail.status, 0) << detail.err;
    EXPECT_EQ(detail.err, "X=160 Y=96\n");

    // With -L 100, factor 3 is the smallest that brings 300 columns to 100. The 200 rows give 67
    // lines, since the last partial block counts. The whole view must keep every sample, and the
    // crop at (160, 96) is written as grey raw.
    RunResult views = Run({"vues", "-L", "100", "-x", "160", "-y", "96", "-t", "64", "photo.png",
                           "whole.png", "small.png", "gris:crop.raw"});
    EXPECT_EQ(views.status, 0) << views.err;
    EXPECT_EQ(views.err, "facteur=3 colonnes=100 lignes=67\n");
    Image original = ReadOrFail(dir.File("photo.png"));
    Image whole = ReadOrFail(dir.File("whole.png"));
    EXPECT_EQ(whole.samples, original.samples);
    Image small = ReadOrFail(dir.File("small.png"));
    EXPECT_EQ(small.width, 100);
    EXPECT_EQ(small.height, 67);
    EXPECT_EQ(small.channels, 3);
    // The crop, taken to grey, is the luma of the square of the original.
    ConvertToGrey(&original);
    Image crop = ReadOrFail("gris:" + dir.File("crop.raw"), 64);
    ASSERT_EQ(crop.height, 64);
    for (long y = 0; y < 64; y++) {
        for (long x = 0; x < 64; x++) {
            ASSERT_EQ(crop.samples[y * 64 + x], original.samples[(96 + y) * 300 + 160 + x]);
        }
    }
}

TEST_F(Apercu, HistogramOfAQuantizedCopy) {
    // The explicit length 6 keeps the zero bytes. With -c 3 each file is a 3 x 2 grey image,
    // giving the pairs (5,4) twice, (200,255), (5,6) and (0,0) twice. They are expected sorted,
    // one line each: original, result, count.
    WriteFile(dir.File("a.raw"), std::string("\x05\x05\xc8\x05\x00\x00", 6));
    WriteFile(dir.File("b.raw"), std::string("\x04\x04\xff\x06\x00\x00", 6));
    RunResult run = Run({"histogramme", "-c", "3", "gris:a.raw", "gris:b.raw", "h.tsv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.File("h.tsv")), "0\t0\t2\n5\t4\t2\n5\t6\t1\n200\t255\t1\n");
}

// Each case must end with status 1 and leave none of the four output names. Its message only has
// to appear within the error text, so some messages are prefixes. a.raw (6 bytes) and b.raw (8
// bytes) at -c 2 are 2 x 3 and 2 x 4.
TEST_F(Apercu, RefusesBeforeWritingAnything) {
    WritePicture(dir.File("photo.png"));
    WriteFile(dir.File("a.raw"), std::string(6, 'a'));
    WriteFile(dir.File("b.raw"), std::string(8, 'b'));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "apercu : il faut une commande : detail, vues ou histogramme\n"},
        {{"resume", "photo.png"}, "apercu : il faut une commande : detail, vues ou histogramme\n"},
        {{"detail", "-x", "3", "photo.png"},
         "apercu : la commande detail ne prend pas l'option -x\n"},
        {{"detail", "-t", "0", "photo.png"}, "apercu : valeur de -t invalide : \"0\""},
        {{"vues", "-y", "-1", "photo.png", "w.png", "s.png", "c.png"},
         "apercu : valeur de -y invalide"},
        {{"vues", "photo.png", "w.png", "s.png"}, "apercu : la commande vues demande 4 noms\n"},
        {{"vues", "-x", "300", "photo.png", "w.png", "s.png", "c.png"},
         "apercu : le coin 300, 0 est hors de l'image (300 x 200)\n"},
        {{"vues", "photo.png", "w.png", "s.png", "w.png"},
         "w.png : deux destinations portent ce nom\n"},
        {{"vues", "photo.png", "w.png", "s.png", "photo.png"},
         "photo.png : fichier de sortie identique au fichier d'entree\n"},
        {{"histogramme", "-c", "2", "gris:a.raw", "gris:b.raw", "h.tsv"},
         "apercu : les deux images n'ont pas la meme taille (2 x 3 et 2 x 4)\n"},
        {{"histogramme", "-c", "2", "gris:a.raw", "gris:b.raw", "a.raw"},
         "a.raw : fichier de sortie identique au fichier d'entree\n"},
        {{"detail", "nowhere.png"}, "nowhere.png"},
    };
    for (const Case& c : cases) {
        RunResult run = Run(c.args);
        // The command word labels the failures; the empty command gets "".
        std::string line = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << line << ": " << run.err;
        for (const char* output : {"w.png", "s.png", "c.png", "h.tsv"}) {
            EXPECT_FALSE(FileExists(dir.File(output))) << line << " left " << output;
        }
    }
    // The case that names a.raw as the output must not have written over it.
    EXPECT_EQ(ReadFile(dir.File("a.raw")), std::string(6, 'a'));
}

TEST_F(Apercu, AFailedViewLeavesNoneOfTheThree) {
    WritePicture(dir.File("photo.png"));
    // Writes to /dev/full fail with no space left, so c.png cannot be written. The two views
    // before it must not remain afterwards.
    ASSERT_EQ(symlink("/dev/full", dir.File("c.png").c_str()), 0);
    RunResult run = Run({"vues", "photo.png", "w.png", "gris:s.raw", "c.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("c.png : erreur ecriture"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir.File("w.png")));
    EXPECT_FALSE(FileExists(dir.File("s.raw")));
}

TEST_F(Apercu, HelpOnStandardOutput) {
    for (const char* help : {"-h", "--help"}) {
        RunResult run = Run({help});
        EXPECT_EQ(run.status, 0);
        // rfind with position 0 only matches at the start, so this checks that the help begins
        // with the usage line.
        EXPECT_EQ(run.out.rfind("usage : apercu detail", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
