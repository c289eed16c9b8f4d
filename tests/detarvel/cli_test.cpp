// Command-line tests of detarvel against the built tarvel: whole streams and every prefix give
// the coder's reconstruction and text for the same bits; hostile streams and arguments end
// cleanly.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

const std::string decoder = DETARVEL_PROGRAM;
const std::string coder = TARVEL_PROGRAM;
const std::string usage =
    "usage : detarvel <LIG> <COL> <EXPOS> <n> [bits] < fbin.dat > reconstruction\n";
const std::string shortStream = "flux plus court que le nombre de bits demande\n";

std::string Bytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

// A decomposition and the geometry it is coded with; row r, column c is element c * rows + r.
struct Case {
    int lig, col, expos;
    std::vector<float> values;
    int Rows() const {
        return lig << expos;
    }
    int Count() const {
        return Rows() * (col << expos);
    }
    Case& Set(int row, int column, float value) {
        values[column * Rows() + row] = value;
        return *this;
    }
    std::vector<std::string> Geometry() const {
        return {std::to_string(lig), std::to_string(col), std::to_string(expos)};
    }
};

Case Zeros(int lig, int col, int expos) {
    Case c{lig, col, expos, {}};
    c.values.assign(c.Count(), 0.0f);
    return c;
}

// Magnitudes falling level by level with random signs, and among them zeros, negative zeros,
// exact powers of two, NaNs and, for some seeds, a whole scale far from 1.
Case WaveletLike(int lig, int col, int expos, unsigned seed) {
    Case c = Zeros(lig, col, expos);
    std::mt19937 random(seed);
    const float scales[] = {500.0f, 1.0f, 3e-3f, 1e-42f, 3e38f};
    float scale = scales[seed % 5];
    int columns = col << expos;
    for (int column = 0; column < columns; column++) {
        for (int row = 0; row < c.Rows(); row++) {
            int level = 0;
            while ((row >= (lig << level) || column >= (col << level)) && level < expos) {
                level++;
            }
            float value;
            switch (random() % 10) {
            case 0:
                value = random() % 2 ? 0.0f : -0.0f;
                break;
            case 1:
                value = std::ldexp(1.0f, static_cast<int>(random() % 10) - 4);
                break;
            case 2:
                value = random() % 9 == 0 ? std::nanf("") : 0.75f;
                break;
            default:
                value = scale * std::ldexp(static_cast<float>(random() % 1000) / 1000, -level);
            }
            c.Set(row, column, random() % 2 ? -value : value);
        }
    }
    return c;
}

struct Detarvel : ::testing::Test {
    TempDir dir;

    RunResult Code(const Case& c, int budget) {
        std::vector<std::string> args = c.Geometry();
        args.push_back(std::to_string(budget));
        RunOptions options;
        options.stdinData = Bytes(c.values);
        return RunProgram(coder, args, dir.path, options);
    }
    RunResult Decode(const std::vector<std::string>& args, const std::string& stream) {
        RunOptions options;
        options.stdinData = stream;
        return RunProgram(decoder, args, dir.path, options);
    }
    // Codes with the budget; returns the stream and the first plane that tarvel printed.
    std::string Stream(const Case& c, int budget, std::string* plane) {
        RunResult r = Code(c, budget);
        EXPECT_EQ(r.status, 0);
        *plane = r.err.substr(2, r.err.find(' ') - 2);
        return ReadFile(dir.File("fbin.dat"));
    }
    // The decoder on the first `bits` bits of the stream (all of it when bits < 0) against
    // the coder's run that stops at the same bit.
    void ExpectSameAsCoder(const Case& c, const std::string& stream, const std::string& plane,
                           int bits, const std::string& what) {
        std::vector<std::string> args = c.Geometry();
        args.push_back(plane);
        if (bits >= 0) {
            args.push_back(std::to_string(bits));
        }
        RunResult decoded = Decode(args, stream);
        RunResult expected = Code(c, bits >= 0 ? bits : 8 * static_cast<int>(stream.size()));
        EXPECT_EQ(decoded.status, 0) << what;
        EXPECT_EQ(decoded.err, expected.err) << what;
        EXPECT_TRUE(decoded.out == expected.out) << what; // float for float, NaNs aside
    }
};

// The two worked examples, stopped after every one of their bits: each kind of bit (a
// significance, a sign, a set, a refinement) leaves the lists and the values in its own state.
TEST_F(Detarvel, EveryPrefixOfTheWorkedExamples) {
    Case first = Zeros(2, 2, 1).Set(0, 0, 10).Set(0, 1, -3).Set(1, 0, 0.5f).Set(0, 2, 5);
    Case typeB = Zeros(2, 2, 2).Set(0, 1, 3).Set(0, 2, 17).Set(0, 4, 6).Set(5, 3, -2.5f);
    for (const Case* c : {&first, &typeB}) {
        std::string plane;
        std::string stream = Stream(*c, 96, &plane);
        ASSERT_EQ(stream.size(), 12u);
        for (int bits = 1; bits <= 96; bits++) {
            ExpectSameAsCoder(*c, stream, plane, bits, "bits " + std::to_string(bits));
        }
    }
}

// Whole streams of many shapes, scales and budgets: the decoder gives what the coder gives for
// the whole bytes it stored, plane lines and report included.
TEST_F(Detarvel, WholeStreamsOfRandomDecompositions) {
    struct Shape {
        int lig, col, expos;
    };
    unsigned seed = 1;
    for (Shape s : {Shape{2, 2, 1}, Shape{2, 4, 2}, Shape{4, 2, 3}, Shape{6, 4, 2}, Shape{2, 2, 4},
                    Shape{4, 6, 3}}) {
        for (int round = 0; round < 5; round++) {
            Case c = WaveletLike(s.lig, s.col, s.expos, seed++);
            for (int budget : {8, 13, c.Count() / 3 + 3, 2 * c.Count() + 5, 12 * c.Count()}) {
                std::string what = std::to_string(s.lig) + "x" + std::to_string(s.col) + " E" +
                                   std::to_string(s.expos) + " seed " + std::to_string(seed) +
                                   " budget " + std::to_string(budget);
                std::string plane;
                std::string stream = Stream(c, budget, &plane);
                ExpectSameAsCoder(c, stream, plane, -1, what);
            }
        }
    }
}

// Prefixes of a deeper stream at and around byte edges, in every pass of several planes.
TEST_F(Detarvel, PrefixesOfARandomStream) {
    Case c = WaveletLike(4, 2, 3, 7);
    std::string plane;
    std::string stream = Stream(c, 4 * c.Count(), &plane);
    for (int bits = 1; bits <= 8 * static_cast<int>(stream.size()); bits += 37) {
        ExpectSameAsCoder(c, stream, plane, bits, "bits " + std::to_string(bits));
    }
}

// An empty stream decodes to zeros, with the lists as they start; zero bits likewise. Asking
// for more bits than the stream holds is refused, read from a file or from a pipe.
TEST_F(Detarvel, EmptyAndShortStreams) {
    const std::string zeros(16 * sizeof(float), '\0');
    const std::string start = "n=3 seuil=8.000000\n\nnombre de bits : 0\nLSP : 0 0\nLIP : 4 4\n"
                              "LIS : 3 3\n";
    RunResult r = Decode({"2", "2", "1", "3"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, start);
    EXPECT_EQ(r.out, zeros);
    r = Decode({"2", "2", "1", "3", "0"}, "\xff");
    EXPECT_EQ(r.err, start);
    EXPECT_EQ(r.out, zeros);

    for (std::string bits : {"1", "17"}) {
        r = Decode({"2", "2", "1", "3", bits}, bits == "1" ? "" : std::string("\x03\x00", 2));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, shortStream);
        EXPECT_EQ(r.out, "");
    }
    WriteFile(dir.File("s"), std::string("\x03\x00", 2));
    r = RunProgram("/bin/sh", {"-c", "cat s | '" + decoder + "' 2 2 1 3 17"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.size() - shortStream.size()), shortStream);
    EXPECT_EQ(r.out, "");
    // Through a pipe the stream is measured as it is read, with the same result as a file.
    RunResult piped = RunProgram("/bin/sh", {"-c", "cat s | '" + decoder + "' 2 2 1 3"}, dir.path);
    r = Decode({"2", "2", "1", "3"}, std::string("\x03\x00", 2));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, r.err);
    EXPECT_EQ(piped.out, r.out);
}

// Random bytes, any first plane, a geometry other than the coder's: the decoder ends with
// status 0, a whole reconstruction and a report, and its lists stay within the geometry's
// bounds (every point at most once in the LIP and the LSP, the LIS at most half of them).
TEST_F(Detarvel, HostileStreamsEndCleanly) {
    std::mt19937 random(11);
    struct Shape {
        int lig, col, expos;
    };
    const Shape shapes[] = {{2, 2, 1}, {2, 2, 3}, {4, 2, 2}, {2, 6, 2}};
    const int planes[] = {127, -149, 0, 9, -20};
    for (int round = 0; round < 40; round++) {
        Shape s = shapes[round % 4];
        int count = (s.lig << s.expos) * (s.col << s.expos);
        std::string stream(random() % 3000, '\0');
        for (char& byte : stream) {
            byte = static_cast<char>(round % 5 == 0 ? 0xff : random());
        }
        RunResult r = Decode({std::to_string(s.lig), std::to_string(s.col), std::to_string(s.expos),
                              std::to_string(planes[round % 5])},
                             stream);
        std::string what = "round " + std::to_string(round);
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(r.out.size(), count * sizeof(float)) << what;
        size_t report = r.err.rfind("\nnombre de bits : ");
        ASSERT_NE(report, std::string::npos) << what;
        int bits, lspLive, lsp, lipLive, lip, lisLive, lis;
        ASSERT_EQ(sscanf(r.err.c_str() + report,
                         "\nnombre de bits : %d\nLSP : %d %d\nLIP : %d %d\nLIS : %d %d\n", &bits,
                         &lspLive, &lsp, &lipLive, &lip, &lisLive, &lis),
                  7)
            << what;
        EXPECT_EQ(bits, 8 * static_cast<int>(stream.size())) << what;
        EXPECT_LE(lsp, count) << what;
        EXPECT_LE(lip, count) << what;
        EXPECT_LE(lis, count / 2) << what;
    }
}

// The coder's stream read with the wrong geometry or the wrong first plane is still decoded to
// its end, and an all-ones stream long enough to pass below the smallest threshold too.
TEST_F(Detarvel, MismatchedSettingsStillEnd) {
    Case c = WaveletLike(4, 4, 2, 3);
    std::string plane;
    std::string stream = Stream(c, 6 * c.Count(), &plane);
    const std::vector<std::vector<std::string>> settings = {{"2", "2", "1", plane},
                                                            {"2", "2", "4", plane},
                                                            {"4", "4", "2", "127"},
                                                            {"4", "4", "2", "-149"},
                                                            {"8", "4", "2", plane}};
    for (const auto& args : settings) {
        RunResult r = Decode(args, stream);
        EXPECT_EQ(r.status, 0) << args[2] << " " << args[3];
        EXPECT_NE(r.err.find("\nnombre de bits : " + std::to_string(8 * stream.size()) + "\n"),
                  std::string::npos);
    }
    RunResult r = Decode({"2", "2", "1", "-140"}, std::string(200, '\xff'));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("n=-150 seuil=0.000000\n"), std::string::npos);
}

// Wrong arguments are refused before anything is written, with the coder's words for the
// geometry; the help goes to standard output.
TEST_F(Detarvel, Arguments) {
    const std::string geometry = "LIG et COL doivent etre pairs et positifs, EXPOS au moins 1\n";
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Refused> cases = {
        {{}, usage},
        {{"2", "2", "1"}, usage},
        {{"2", "2", "1", "3", "8", "9"}, usage},
        {{"-x", "2", "2", "1", "3"}, "option inconnue : -x\n" + usage},
        {{"--bits=3", "2", "2", "1", "3"}, "option inconnue : --bits=3\n" + usage},
        {{"3", "2", "1", "3"}, geometry},
        {{"2", "2", "0", "3"}, geometry},
        {{"-2", "2", "1", "3"}, geometry},
        {{"2", "2", "31", "3"}, "image trop grande\n"},
        {{"32768", "32768", "1", "3"}, "image trop grande\n"},
        {{"2", "x", "1", "3"}, "COL n'est pas un entier : x\n"},
        {{"2", "2", "1", "3 "}, "n n'est pas un entier : 3 \n"},
        {{"4294967298", "2", "1", "3"},
         "LIG hors limites (-2147483648 a 2147483647) : 4294967298\n"},
        {{"2", "2", "1", "128"}, "n hors limites (-149 a 127) : 128\n"},
        {{"2", "2", "1", "-99999999999"}, "n hors limites (-149 a 127) : -99999999999\n"},
        {{"2", "2", "1", "3", "-1"}, "bits hors limites (0 a 2147483647) : -1\n"},
    };
    for (const Refused& c : cases) {
        RunResult r = Decode(c.args, "\x03");
        std::string what = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    for (std::string help : {"-h", "--help"}) {
        RunResult r = Decode({help}, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(ListDir(dir.path).empty());
}

// The reconstruction never goes over its own stream, and a failed write is reported.
TEST_F(Detarvel, Output) {
    WriteFile(dir.File("s"), "\x03");
    RunResult r = RunProgram("/bin/sh", {"-c", "'" + decoder + "' 2 2 1 3 < s 1<> s"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fichier de sortie identique au fichier d'entree\n");
    EXPECT_EQ(ReadFile(dir.File("s")), "\x03");

    RunOptions options;
    options.stdinData = "\x03";
    options.stdoutPath = "/dev/full";
    r = RunProgram(decoder, {"2", "2", "1", "3"}, dir.path, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.size() - 23), "erreur ecriture sortie\n");
}

} // namespace
