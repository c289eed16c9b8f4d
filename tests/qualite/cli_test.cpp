// Command-line tests of qualite: the table and the two script lines byte for byte, sizes and
// channels that differ, refusals.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

const std::string program = QUALITE_PROGRAM;
const std::string samples = SAMPLES_DIR;

struct Qualite : ::testing::Test {
    TempDir dir;
    RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(program, args, dir.path);
    }
};

// The PNG and the raw file hold the same 512 x 512 picture (262144 samples), so every error figure
// is zero, PSNR is infinite and SSIM is 1. The script lines go to standard error only.
TEST_F(Qualite, ScriptLinesForIdenticalImages) {
    RunResult run =
        Run({"-t", "-c", "512", samples + "/camera.png", "gris:" + samples + "/camera.raw"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "echantillons\teqm\tpsnr\tecart_max\tssim\n"
                       "262144\t0.000000\tinf\t0\t1.000000\n");
}

TEST_F(Qualite, ScriptLinesForAQuantizedImage) {
    std::string camera = ReadFile(samples + "/camera.raw");
    std::string quantized = camera;
    for (char& v : quantized) {
        // Each value is moved to the middle of its 32-wide bin, so the error is at most 16: 0
        // becomes 16 (error 16) and 31 becomes 16 (error 15). That 16 is the ecart_max column
        // checked below.
        v = static_cast<char>(static_cast<unsigned char>(v) / 32 * 32 + 16);
    }
    WriteFile(dir.File("q.raw"), quantized);
    RunResult run = Run({"-tc512", "gris:" + samples + "/camera.raw", "gris:q.raw"});
    EXPECT_EQ(run.status, 0);
    // The SSIM column agrees with the independent reference 0.8345573 (see the unit tests).
    ASSERT_EQ(run.err.rfind("echantillons\teqm\tpsnr\tecart_max\tssim\n262144\t", 0), 0u);
    // The last 13 bytes cover only the ecart_max and ssim columns, so the eqm and psnr values are
    // not pinned here.
    EXPECT_EQ(run.err.substr(run.err.size() - 13), "\t16\t0.834557\n");
}

// The plane files br, bv and bb hold red (10, 40), green (22, 50) and blue (27, 70). Blue's eqm is
// (9 + 100) / 2 = 54.5, and all six samples together give 113 / 6 = 18.833333.
TEST_F(Qualite, TablePerChannelAndTogether) {
    // Two colour pixels (PPM) against their plane set: green off by 2 and 0, blue by 3 and 10.
    WriteFile(dir.File("a.ppm"), std::string("P6\n2 1\n255\n\x0a\x14\x1e\x28\x32\x3c", 17));
    WriteFile(dir.File("br.ima"), "\x0a\x28");
    WriteFile(dir.File("bv.ima"), "\x16\x32");
    WriteFile(dir.File("bb.ima"), "\x1b\x46");
    RunResult run = Run({"a.ppm", "-c2", "plans:b"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "canal        echantillons            eqm    psnr (dB)  ecart max\n"
                       "rouge                   2       0.000000          inf          0\n"
                       "vert                    2       2.000000      45.1205          2\n"
                       "bleu                    2      54.500000      30.7668         10\n"
                       "ensemble                6      18.833333      35.3815         10\n"
                       "ssim (luminance) : non defini (image de moins de 11 x 11)\n");
    // With -t the same comparison gives only the combined line, and the too-small SSIM shows as
    // nan.
    RunResult lines = Run({"-t", "a.ppm", "-c2", "plans:b"});
    EXPECT_EQ(lines.err,
              "echantillons\teqm\tpsnr\tecart_max\tssim\n6\t18.833333\t35.3815\t10\tnan\n");
}

// Only the luma channel is compared, so the count is 2. The grey file holds 18 and 42: the errors
// are 0 and 6, and eqm is 36 / 2 = 18.
TEST_F(Qualite, GreyAgainstColourComparesLuma) {
    // The luma of (10, 20, 30) is 18 and that of (40, 50, 60) is 48.
    WriteFile(dir.File("a.ppm"), std::string("P6\n2 1\n255\n\x0a\x14\x1e\x28\x32\x3c", 17));
    WriteFile(dir.File("g.raw"), "\x12\x2a");
    RunResult run = Run({"-t", "-c2", "a.ppm", "gris:g.raw"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "echantillons\teqm\tpsnr\tecart_max\tssim\n2\t18.000000\t35.5781\t6\tnan\n");
}

// The twelve bytes of g.raw make 3 lines at -c4, and 2 lines at -c 6.
TEST_F(Qualite, Refusals) {
    WriteFile(dir.File("g.raw"), std::string(12, 'g'));
    const std::string again = "essayez qualite --help\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> cases = {
        {{"g.png"}, "qualite : il faut une REFERENCE et un RESULTAT\n" + again},
        {{"-x", "a.png", "b.png"}, "qualite : option inconnue : -x\n" + again},
        {{"-l"}, "qualite : l'option -l demande une valeur\n"},
        {{"-c", "-1", "a.png", "b.png"},
         "qualite : valeur de -c invalide : \"-1\" (entier de 1 a 9223372036854775807)\n"},
        {{"gris:g.raw", "gris:g.raw"},
         "qualite : g.raw : fichier brut : le nombre de colonnes (-c) est necessaire\n"},
        {{"-c4", "gris:g.raw", "index:none"},
         "qualite : none.lut : impossible d'ouvrir le fichier (No such file or directory)\n"},
        {{"-t", "-c4", "gris:g.raw", "-c", "6", "gris:g.raw"}, ""},
        {{"-c4", "gris:g.raw", samples + "/camera.png"},
         "qualite : tailles differentes : gris:g.raw a 4 colonnes et 3 lignes, " + samples +
             "/camera.png a 512 colonnes et 512 lignes\n"},
        {{"g.bmp", "g.png"},
         "qualite : g.bmp : forme inconnue (extensions .png, .jpg, .jpeg, "
         ".pgm, .ppm, ou prefixes gris:, plans:, index:)\n"},
    };
    for (const Case& c : cases) {
        RunResult run = Run(c.args);
        if (c.err.empty()) {
            // The last -c counts, for both raw sources.
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err,
                      "echantillons\teqm\tpsnr\tecart_max\tssim\n12\t0.000000\tinf\t0\tnan\n");
            continue;
        }
        // A refusal exits with status 1, writes only the message to standard error, and leaves
        // standard output empty.
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // No run, refused or not, may leave a file in the directory.
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"g.raw"});
}

TEST_F(Qualite, HelpGoesToStandardOutput) {
    RunResult run = Run({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // rfind at position 0 tests for a prefix, so only the usage line is pinned.
    EXPECT_EQ(
        run.out.rfind("usage : qualite [-c COLONNES] [-l LIGNES] [-t] REFERENCE RESULTAT\n", 0),
        0u);
}

} // namespace
