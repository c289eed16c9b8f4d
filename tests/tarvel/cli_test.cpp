// Command-line tests of tarvel: the worked examples bit for bit, the driver's arguments and
// report, the refused geometries and the failed writes, and whole runs checked against the
// plain reference coder.
#include <cmath>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "reference_coder.h"

namespace {

const std::string program = TARVEL_PROGRAM;
const std::string usage =
    "usage : tarvel <LIG> <COL> <EXPOS> <longueur>\n< fichier entree > fichier sortie";
const std::string geometryMessage = "LIG et COL doivent etre pairs et positifs, EXPOS au moins 1\n";

std::string Bytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

std::vector<float> Floats(const std::string& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The bits of a stream in the order they were emitted: low bit of each byte first.
std::string Bits(const std::string& bytes) {
    std::string bits;
    for (unsigned char byte : bytes) {
        for (int k = 0; k < 8; k++) {
            bits += (byte >> k) & 1 ? '1' : '0';
        }
    }
    return bits;
}

// A column-major image of rows x columns, all zero but the given points.
struct Image {
    int rows;
    std::vector<float> values;
    Image(int rowCount, int columns) : rows(rowCount), values(rowCount * columns, 0.0f) {}
    Image& Set(int row, int col, float value) {
        values[col * rows + row] = value;
        return *this;
    }
    float At(const std::vector<float>& image, int row, int col) const {
        return image[col * rows + row];
    }
};

std::string Report(int bits, int lspLive, int lsp, int lipLive, int lip, int lisLive, int lis) {
    return "\nnombre de bits : " + std::to_string(bits) + "\nLSP : " + std::to_string(lspLive) +
           " " + std::to_string(lsp) + "\nLIP : " + std::to_string(lipLive) + " " +
           std::to_string(lip) + "\nLIS : " + std::to_string(lisLive) + " " + std::to_string(lis) +
           "\n";
}

struct Tarvel : ::testing::Test {
    TempDir dir;
    RunResult Run(const std::vector<std::string>& args, const std::string& input,
                  const RunOptions& extra = RunOptions()) {
        RunOptions options = extra;
        options.stdinData = input;
        return RunProgram(program, args, dir.path, options);
    }
    std::string BitFile() {
        return ReadFile(dir.File("fbin.dat"));
    }
};

// 2 x 2 lowest band, one level: a positive coefficient in the lowest band, a negative one
// that feeds a tree, a small one never significant and one offspring.
Image FirstExample() {
    return Image(4, 4).Set(0, 0, 10).Set(0, 1, -3).Set(1, 0, 0.5f).Set(0, 2, 5);
}
const std::string firstExampleBits = "11000000"
                                     "000111000000"
                                     "10000000010";
const std::string firstExamplePlanes =
    "n=3 seuil=8.000000\nn=2 seuil=4.000000\nn=1 seuil=2.000000\n";

TEST_F(Tarvel, FirstExampleStopsOnItsLastBit) {
    Image image = FirstExample();
    RunResult r = Run({"2", "2", "1", "31"}, Bytes(image.values));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, firstExamplePlanes + Report(31, 3, 3, 5, 7, 2, 3));
    // Only the whole bytes are stored.
    EXPECT_EQ(Bits(BitFile()), firstExampleBits.substr(0, 24));
    Image expected = Image(4, 4).Set(0, 0, 11).Set(0, 1, -3).Set(0, 2, 6);
    EXPECT_EQ(Floats(r.out), expected.values);

    // One bit more completes the fourth byte, and the last refinement step is applied.
    r = Run({"2", "2", "1", "32"}, Bytes(image.values));
    EXPECT_EQ(Bits(BitFile()).substr(0, 31), firstExampleBits);
    EXPECT_EQ(image.At(Floats(r.out), 0, 2), 5.0f);
}

// The stop on the last set bit of the first plane comes before its refinement pass: the new
// point is still of type 2 and keeps its first value.
TEST_F(Tarvel, FirstExampleStopsBeforeTheFirstRefinement) {
    RunResult r = Run({"2", "2", "1", "8"}, Bytes(FirstExample().values));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "n=3 seuil=8.000000\n" + Report(8, 1, 1, 3, 4, 3, 3));
    EXPECT_EQ(BitFile(), "\x03");
    EXPECT_EQ(Floats(r.out), Image(4, 4).Set(0, 0, 12).values);
}

// Two levels: the set below (0, 1) is tested at once when (0, 1) becomes significant, waits
// one plane as a type-B set, and splits in plane 2 into four sets coded in the same pass.
TEST_F(Tarvel, TypeBSetExample) {
    Image image = Image(8, 8).Set(0, 1, 3).Set(0, 2, 17).Set(0, 4, 6);
    const std::string bits = "0000111000000"
                             "00000000000"
                             "00000000011110000000";
    RunResult r = Run({"2", "2", "2", "48"}, Bytes(image.values));
    EXPECT_EQ(Bits(BitFile()).substr(0, 44), bits);

    r = Run({"2", "2", "2", "45"}, Bytes(image.values));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "n=4 seuil=16.000000\nn=3 seuil=8.000000\nn=2 seuil=4.000000\n"
                     "n=1 seuil=2.000000\n" +
                         Report(45, 2, 2, 10, 10, 5, 8));
    EXPECT_EQ(Floats(r.out), Image(8, 8).Set(0, 2, 18).Set(0, 4, 6).values);
}

TEST_F(Tarvel, WrongArgumentCountPrintsUsageAndTouchesNothing) {
    WriteFile(dir.File("fbin.dat"), "old");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"2", "2", "1"}, {"2", "2", "1", "8", "9"}}) {
        RunResult r = Run(args, Bytes(FirstExample().values));
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"fbin.dat"});
        EXPECT_EQ(BitFile(), "old");
    }
}

// Refused before anything is read or created. 4294967298 is 2^32 + 2: held at the 32-bit
// bound it is odd, where wrapped it would read as a valid 2.
TEST_F(Tarvel, GeometryTheTreesCannotServeIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string big = "image trop grande\n";
    std::vector<Case> cases = {
        {{"3", "2", "1", "8"}, geometryMessage},
        {{"2", "5", "1", "8"}, geometryMessage},
        {{"0", "2", "1", "8"}, geometryMessage},
        {{"-2", "2", "1", "8"}, geometryMessage},
        {{"2", "x", "1", "8"}, geometryMessage},
        {{"2", "2", "0", "8"}, geometryMessage},
        {{"2", "2", "-1", "8"}, geometryMessage},
        {{"4294967298", "2", "1", "8"}, geometryMessage},
        {{"2", "2", "30", "8"}, big},
        {{"2", "2", "31", "8"}, big},
        {{"2", "2", "2147483647", "8"}, big},
        {{"1073741824", "2", "1", "8"}, big},
        {{"32768", "32768", "1", "8"}, big},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.args, Bytes(FirstExample().values));
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1] << " " << c.args[2];
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(ListDir(dir.path).empty());
    }
}

// Plain decimal conversion: blanks and a sign before the digits, anything after them ignored.
// A budget of 0 or less stops after the first bit, with an empty stream.
TEST_F(Tarvel, ArgumentsAreReadAsFarAsTheyGo) {
    struct Case {
        std::vector<std::string> args;
        int bits;
        size_t fileSize;
    };
    std::vector<Case> cases = {
        {{" 2", "+2", "1x", "13"}, 13, 1}, {{"2", "2", "1", "8 bits"}, 8, 1},
        {{"2", "2", "1", "0"}, 1, 0},      {{"2", "2", "1", "-7"}, 1, 0},
        {{"2", "2", "1", "abc"}, 1, 0},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.args, Bytes(FirstExample().values));
        EXPECT_EQ(r.status, 0) << c.args[3];
        EXPECT_NE(r.err.find("\nnombre de bits : " + std::to_string(c.bits) + "\n"),
                  std::string::npos)
            << c.args[3];
        EXPECT_EQ(BitFile().size(), c.fileSize) << c.args[3];
        EXPECT_EQ(r.out.size(), 64u);
    }
}

// 8 x 16 image: 128 floats in, 128 out, 12 whole bytes of the 100 bits; an existing stream is
// replaced, and a longer input is read no further than the image.
TEST_F(Tarvel, ReconstructionHasTheImageSizeAndTheStreamIsReplaced) {
    WriteFile(dir.File("fbin.dat"), std::string(1000, 'x'));
    std::vector<float> values(128);
    for (int i = 0; i < 128; i++) {
        values[i] = static_cast<float>((i * 37) % 101) - 50;
    }
    RunResult r = Run({"2", "4", "2", "100"}, Bytes(values) + std::string(400, '\x7f'));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ReferenceCode(2, 4, 2, 100, values).err);
    EXPECT_NE(r.err.find("\nnombre de bits : 100\n"), std::string::npos);
    EXPECT_EQ(BitFile().size(), 12u);
    EXPECT_EQ(r.out.size(), 512u);
}

// No bit plane holds an infinity: the run is refused before the stream is created.
TEST_F(Tarvel, InfiniteCoefficientIsRefused) {
    for (float infinity :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        Image image = FirstExample().Set(3, 3, infinity);
        RunResult r = Run({"2", "2", "1", "100"}, Bytes(image.values));
        EXPECT_EQ(r.err, "coefficient infini\n");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(ListDir(dir.path).empty());
    }
}

// fbin.dat that is the input itself, by its name or through a link, is refused before it is
// opened for writing: the input stays whole and nothing is written.
TEST_F(Tarvel, StreamThatIsTheInputIsRefused) {
    std::string input = Bytes(FirstExample().values);
    WriteFile(dir.File("coef.f32"), input);
    struct Case {
        std::string link; // how fbin.dat reaches the input, none when fbin.dat is the input
        std::string stdinName;
    };
    for (const Case& c :
         {Case{"", "fbin.dat"}, Case{"symbolic", "coef.f32"}, Case{"hard", "coef.f32"}}) {
        unlink(dir.File("fbin.dat").c_str());
        if (c.link.empty()) {
            WriteFile(dir.File("fbin.dat"), input);
        } else if (c.link == "symbolic") {
            ASSERT_EQ(symlink("coef.f32", dir.File("fbin.dat").c_str()), 0);
        } else {
            ASSERT_EQ(link(dir.File("coef.f32").c_str(), dir.File("fbin.dat").c_str()), 0);
        }
        RunOptions options;
        options.stdinPath = dir.File(c.stdinName);
        RunResult r = Run({"2", "2", "1", "100"}, "", options);
        EXPECT_EQ(r.err, "fichier de sortie identique au fichier d'entree\n") << c.link;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(dir.File(c.stdinName)), input) << c.link;
    }
}

// A standard output that is the input (`< f >> f`, or through a link) is refused as fbin.dat
// is: the input stays whole and no stream is made. Another regular file is written as usual.
TEST_F(Tarvel, StandardOutputThatIsTheInputIsRefused) {
    std::string input = Bytes(FirstExample().values);
    WriteFile(dir.File("coef.f32"), input);
    ASSERT_EQ(link(dir.File("coef.f32").c_str(), dir.File("hard.f32").c_str()), 0);
    for (const char* output : {"coef.f32", "hard.f32"}) {
        RunOptions options;
        options.stdinPath = dir.File("coef.f32");
        options.stdoutPath = dir.File(output);
        options.stdoutAppend = true;
        RunResult r = Run({"2", "2", "1", "100"}, "", options);
        EXPECT_EQ(r.err, "fichier de sortie identique au fichier d'entree\n") << output;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(ReadFile(dir.File("coef.f32")), input) << output;
        EXPECT_FALSE(FileExists(dir.File("fbin.dat"))) << output;
    }
    RunOptions options;
    options.stdinPath = dir.File("coef.f32");
    options.stdoutPath = dir.File("other.f32");
    options.stdoutAppend = true;
    RunResult r = Run({"2", "2", "1", "31"}, "", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File("other.f32")).size(), input.size());
}

// A failed read of standard input is no short input to code as zeros; it writes nothing.
TEST_F(Tarvel, InputThatCannotBeReadEndsTheRun) {
    ASSERT_EQ(mkdir(dir.File("planes").c_str(), 0755), 0);
    for (bool closed : {false, true}) {
        RunOptions options;
        options.stdinPath = dir.File("planes");
        options.stdinClosed = closed;
        RunResult r = Run({"2", "2", "1", "100"}, "", options);
        EXPECT_EQ(r.err, "erreur lecture entree\n") << closed;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"planes"});
    }
}

TEST_F(Tarvel, StreamThatCannotBeCreatedEndsTheRun) {
    ASSERT_EQ(mkdir(dir.File("fbin.dat").c_str(), 0755), 0);
    RunResult r = Run({"2", "2", "1", "8"}, Bytes(FirstExample().values));
    EXPECT_EQ(r.err, "n=3 seuil=8.000000\nerreur ouverture fbin.dat\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
}

// A byte held in the stream's buffer fails at the close of the budget stop: the report is out,
// the reconstruction is not.
TEST_F(Tarvel, StreamThatFailsAtItsCloseEndsTheRun) {
    ASSERT_EQ(symlink("/dev/full", dir.File("fbin.dat").c_str()), 0);
    RunResult r = Run({"2", "2", "1", "8"}, Bytes(FirstExample().values));
    EXPECT_EQ(r.err,
              "n=3 seuil=8.000000\n" + Report(8, 1, 1, 3, 4, 3, 3) + "erreur ecriture fbin.dat\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
}

// A full disk during coding: the partial stream is removed and nothing reaches standard output.
TEST_F(Tarvel, StreamThatFailsDuringCodingIsRemoved) {
    std::vector<float> values(256 * 256);
    std::mt19937 random(7);
    for (float& value : values) {
        value = static_cast<float>(random() % 2001) - 1000;
    }
    RunOptions options;
    options.fileSizeLimit = 10000;
    RunResult r = Run({"8", "8", "5", "400000"}, Bytes(values), options);
    EXPECT_EQ(r.err.substr(r.err.size() - 25), "erreur ecriture fbin.dat\n");
    EXPECT_EQ(r.err.find("nombre de bits"), std::string::npos);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ListDir(dir.path).empty());
}

TEST_F(Tarvel, ReconstructionThatCannotBeWrittenEndsTheRun) {
    RunOptions options;
    options.stdoutPath = "/dev/full";
    RunResult r = Run({"2", "2", "1", "31"}, Bytes(FirstExample().values), options);
    EXPECT_EQ(r.err,
              firstExamplePlanes + Report(31, 3, 3, 5, 7, 2, 3) + "erreur ecriture sortie\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(BitFile().size(), 3u);
}

// 1024 x 1024 zeros from an empty input: at the plane where the threshold is 0 every point
// becomes significant, so the LSP takes more than a million points.
TEST_F(Tarvel, ImagesOverAMillionCoefficientsCodeToAnyRate) {
    RunResult r = Run({"2", "2", "9", "3000000"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("n=-150 seuil=0.000000\n"), std::string::npos);
    EXPECT_NE(r.err.find("\nnombre de bits : 3000000\nLSP : 1048576 1048576\n"), std::string::npos);
    EXPECT_EQ(r.out.size(), 4u * 1024 * 1024);
}

// Coefficients shaped like a wavelet decomposition (magnitudes halving level by level, random
// signs), with zeros, negative zeros, NaNs, exact powers of two and a short input among them.
std::vector<float> WaveletLike(int lig, int col, int expos, unsigned seed, bool shortInput) {
    int rows = lig << expos;
    int columns = col << expos;
    std::mt19937 random(seed);
    std::vector<float> values(rows * columns);
    for (int c = 0; c < columns; c++) {
        for (int r = 0; r < rows; r++) {
            int level = 0;
            while ((r >= (lig << level) || c >= (col << level)) && level < expos) {
                level++;
            }
            float scale = std::ldexp(400.0f, -level);
            float value;
            switch (random() % 10) {
            case 0:
                value = 0;
                break;
            case 1:
                value = -0.0f;
                break;
            case 2:
                value = std::ldexp(1.0f, static_cast<int>(random() % 12) - 3);
                break;
            case 3:
                value = random() % 7 == 0 ? std::nanf("") : 1;
                break;
            default:
                value = scale * static_cast<float>(random() % 1000) / 1000.0f;
            }
            values[c * rows + r] = random() % 2 ? -value : value;
        }
    }
    if (shortInput) {
        values.resize(values.size() - values.size() / 5);
    }
    return values;
}

void ExpectSameRun(const RunResult& r, const std::string& bitFile, const ReferenceRun& expected,
                   const std::string& what) {
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, expected.err) << what;
    EXPECT_EQ(bitFile, expected.bitFile) << what;
    EXPECT_EQ(r.out, Bytes(expected.reconstruction)) << what;
}

// The table of descendant maxima and the budget stop against subtree walks, on every shape of
// tree: flat and deep, square and not, with budgets at byte edges, mid-plane and far down.
TEST_F(Tarvel, WholeRunsMatchThePlainCoder) {
    struct Shape {
        int lig, col, expos;
    };
    unsigned seed = 1;
    for (Shape s :
         {Shape{2, 2, 1}, Shape{2, 4, 2}, Shape{4, 2, 3}, Shape{6, 4, 2}, Shape{2, 2, 4}}) {
        for (bool shortInput : {false, true}) {
            std::vector<float> values = WaveletLike(s.lig, s.col, s.expos, seed++, shortInput);
            int count = (s.lig << s.expos) * (s.col << s.expos);
            for (int budget : {1, 7, 8, 9, count / 3, count, 4 * count + 5, 12 * count}) {
                std::string what = std::to_string(s.lig) + "x" + std::to_string(s.col) + " E" +
                                   std::to_string(s.expos) + " budget " + std::to_string(budget) +
                                   (shortInput ? " short" : "");
                RunResult r = Run({std::to_string(s.lig), std::to_string(s.col),
                                   std::to_string(s.expos), std::to_string(budget)},
                                  Bytes(values));
                ExpectSameRun(r, BitFile(), ReferenceCode(s.lig, s.col, s.expos, budget, values),
                              what);
            }
        }
    }
}

// A stop after every single bit of the type-B example: each kind of bit leaves the lists and
// the reconstruction in its own state.
TEST_F(Tarvel, EveryStopPointMatchesThePlainCoder) {
    Image image = Image(8, 8).Set(0, 1, 3).Set(0, 2, 17).Set(0, 4, -6).Set(5, 3, 2.5f);
    for (int budget = 1; budget <= 80; budget++) {
        RunResult r = Run({"2", "2", "2", std::to_string(budget)}, Bytes(image.values));
        ExpectSameRun(r, BitFile(), ReferenceCode(2, 2, 2, budget, image.values),
                      "budget " + std::to_string(budget));
    }
}

// Stops all along passes that go past long runs of points and sets that stay insignificant: a
// few large coefficients among many small ones fill the LIP and the LIS with runs of dozens of
// such entries, and the budgets end the passes inside them at every offset.
TEST_F(Tarvel, StopsInsideLongRunsMatchThePlainCoder) {
    std::mt19937 random(5);
    Image image(64, 64);
    for (float& value : image.values) {
        value = static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 1024.0f;
    }
    image.Set(0, 0, 900).Set(1, 2, -700).Set(3, 3, 300).Set(9, 5, -120).Set(20, 40, 75);
    image.Set(33, 7, 60).Set(50, 61, -45).Set(6, 30, 33);
    for (int budget = 1; budget <= 2400; budget += 7) {
        RunResult r = Run({"4", "4", "4", std::to_string(budget)}, Bytes(image.values));
        ExpectSameRun(r, BitFile(), ReferenceCode(4, 4, 4, budget, image.values),
                      "budget " + std::to_string(budget));
    }
}

// Down to the planes whose threshold is a subnormal number and then 0: every point left becomes
// significant, zeros with a sign bit of 1, NaNs never.
TEST_F(Tarvel, PlanesBelowTheSmallestFloatMatchThePlainCoder) {
    Image image = Image(4, 4)
                      .Set(0, 0, std::ldexp(1.0f, -149))
                      .Set(1, 1, -0.0f)
                      .Set(0, 2, std::nanf(""))
                      .Set(3, 3, -std::ldexp(3.0f, -140));
    for (int budget : {50, 100, 150, 300}) {
        RunResult r = Run({"2", "2", "1", std::to_string(budget)}, Bytes(image.values));
        ReferenceRun expected = ReferenceCode(2, 2, 1, budget, image.values);
        ExpectSameRun(r, BitFile(), expected, "budget " + std::to_string(budget));
    }
    RunResult r = Run({"2", "2", "1", "300"}, Bytes(image.values));
    EXPECT_NE(r.err.find("n=-150 seuil=0.000000\n"), std::string::npos);

    // Magnitudes on every plane from 2^100 to the subnormal ones, in trees deep enough for
    // type-B sets: the coder passes below plane -126 with sets of every type in its lists.
    Image deep(16, 16);
    for (int row = 0; row < 16; row++) {
        for (int col = 0; col < 16; col++) {
            float value = std::ldexp(1.0f + static_cast<float>((row * col) % 7) / 8.0f,
                                     100 - (row * 16 + col));
            deep.Set(row, col, (row + col) % 3 == 0 ? -value : value);
        }
    }
    for (int budget : {6000, 28000, 32000, 45000}) {
        RunResult run = Run({"2", "2", "3", std::to_string(budget)}, Bytes(deep.values));
        ExpectSameRun(run, BitFile(), ReferenceCode(2, 2, 3, budget, deep.values),
                      "deep, budget " + std::to_string(budget));
    }
}

// Refinements that go on for 30 planes and more below a point's own, on magnitudes whose 24 bits
// all count, small and normal ones among them: every refinement bit is the magnitude's, however
// far down.
TEST_F(Tarvel, LongRefinementsMatchThePlainCoder) {
    std::mt19937 random(11);
    std::vector<float> values(16 * 16);
    for (float& value : values) {
        float fraction = 1.0f + static_cast<float>(random() % (1 << 23)) / (1 << 23);
        int exponent = random() % 5 == 0 ? -120 - static_cast<int>(random() % 8)
                                         : static_cast<int>(random() % 12);
        value = std::ldexp(random() % 2 ? -fraction : fraction, exponent);
    }
    int count = static_cast<int>(values.size());
    for (int budget : {20 * count, 34 * count, 150 * count}) {
        RunResult r = Run({"4", "4", "2", std::to_string(budget)}, Bytes(values));
        ExpectSameRun(r, BitFile(), ReferenceCode(4, 4, 2, budget, values),
                      "budget " + std::to_string(budget));
    }
}

// A signal that ends the run while the stream is written removes it; nothing reaches standard
// output. 2048 x 2048 random coefficients at 4 bits each: the stream grows for a good while.
TEST_F(Tarvel, InterruptedCodingRemovesTheStream) {
    std::vector<float> values(2048 * 2048);
    std::mt19937 random(11);
    for (float& value : values) {
        value = static_cast<float>(random() % 2001) - 1000;
    }
    RunOptions options;
    options.interruptWhileWriting = "fbin.dat";
    options.interruptSignal = SIGQUIT;
    RunResult r = Run({"16", "16", "7", "16777216"}, Bytes(values), options);
    EXPECT_EQ(r.status, 128 + SIGQUIT);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ListDir(dir.path).empty());
}

} // namespace
