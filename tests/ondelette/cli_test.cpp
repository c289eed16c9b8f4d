// Command-line tests of ondelette: round trips through files and pipes, the geometry line,
// the chain through tarvel with the quality rising with the rate, and the refusals.
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "images.h"

namespace {

// Command-line tests that run the ondelette program in a temporary directory and check its exit
// status, standard error, standard output and the files it leaves. The helpers build the inputs:
// headed or raw grey crops of the sample photo, plus a few hand-made files. They also read results
// back: decoded grey bytes, PSNR against the photo, and the geometry line that analysis prints to
// standard error. The fixture's Run passes arguments and optional standard input, and the tests
// feed what one run prints into the next run or into tarvel.
const std::string program = ONDELETTE_PROGRAM;
const std::string tarvel = TARVEL_PROGRAM;
const std::string samples = SAMPLES_DIR;

// The P5 header gives the width (columns) before the height (lines), with maxval 255; the pixel
// string is appended unchecked and should hold lines times columns bytes.
std::string Pgm(long lines, long columns, const std::string& pixels) {
    return "P5\n" + std::to_string(columns) + " " + std::to_string(lines) + "\n255\n" + pixels;
}

// A crop of the sample photo, row after row.
std::string CameraCrop(long lines, long columns) {
    std::string camera = ReadFile(samples + "/camera.raw");
    std::string pixels;
    for (long r = 0; r < lines; r++) {
        // camera.raw is read as 512 bytes per row, so row r of the crop starts at row 150+r,
        // column 100; the 207 by 301 crop ends at row 356, column 400, inside the photo.
        pixels += camera.substr((150 + r) * 512 + 100, columns);
    }
    return pixels;
}

// The image is converted to grey and its samples are returned as bytes, so they can be compared
// directly with a crop. EXPECT is used, so a failed read still returns whatever the image holds.
std::string GreyPixels(const std::string& path) {
    ImageName name;
    Image image;
    std::string message;
    EXPECT_TRUE(ParseImageName(path, &name, &message));
    EXPECT_TRUE(ReadImage(name, 0, 0, &image, &message)) << message;
    ConvertToGrey(&image);
    return std::string(image.samples.begin(), image.samples.end());
}

// 10·log10(255²·N/sum) is 10·log10(255²/MSE); an MSE of 1 gives about 48.13 dB. Identical inputs
// make sum zero and the result infinite.
double Psnr(const std::string& a, const std::string& b) {
    double sum = 0;
    for (size_t k = 0; k < a.size(); k++) {
        double d = static_cast<unsigned char>(a[k]) - static_cast<unsigned char>(b[k]);
        sum += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The fields are in the order of the assignments in the geometry line, so the braced assignment in
// Assignments fills them positionally.
struct Geometry {
    long lig = 0, col = 0, expos = 0, lines = 0, columns = 0;
};

// The one line of shell assignments among what analysis says.
Geometry Assignments(const std::string& err) {
    std::smatch m;
    // Group 1 anchors the match at the start of the text or after a newline. The captures
    // therefore begin at m[2], and the two origin sizes are matched but not captured.
    std::regex line("(^|\n)LIG=(\\d+) COL=(\\d+) EXPOS=(\\d+) LIGNES=(\\d+) COLONNES=(\\d+) "
                    "LIGNES_ORIGINE=\\d+ COLONNES_ORIGINE=\\d+\n");
    Geometry g;
    EXPECT_TRUE(std::regex_search(err, m, line)) << err;
    // Without a match every field stays zero; the failure is already recorded by the EXPECT above.
    if (!m.empty()) {
        g = {std::stol(m[2]), std::stol(m[3]), std::stol(m[4]), std::stol(m[5]), std::stol(m[6])};
    }
    return g;
}

struct Ondelette : ::testing::Test {
    TempDir dir;
    // The program runs with the temporary directory as its working directory, so relative names
    // such as crop.pgm and back.pgm resolve there.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
        RunOptions options;
        options.stdinData = input;
        return RunProgram(program, args, dir.path, options);
    }
};

TEST_F(Ondelette, GeometryLineOfAnOddSizedPhoto) {
    WriteFile(dir.File("crop.pgm"), Pgm(207, 301, CameraCrop(207, 301)));
    RunResult run = Run({"analyse", "crop.pgm"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 5 levels: each side goes up to the next multiple of 64.
    EXPECT_NE(run.err.find("LIG=8 COL=10 EXPOS=5 LIGNES=256 COLONNES=320 LIGNES_ORIGINE=207 "
                           "COLONNES_ORIGINE=301\n"),
              std::string::npos)
        << run.err;
    // Four bytes per padded coefficient: 256·320·4 = 327680 bytes.
    EXPECT_EQ(run.out.size(), 256u * 320 * 4);
}

// Analysis then synthesis gives every pixel back, for every filter, through files and pipes,
// from each kind of source, on odd sizes and on images one pixel wide or high.
TEST_F(Ondelette, RoundTripsAreExact) {
    std::string crop = CameraCrop(207, 301);
    WriteFile(dir.File("crop.pgm"), Pgm(207, 301, crop));
    WriteFile(dir.File("column.raw"), CameraCrop(45, 1));
    WriteFile(dir.File("line.pgm"), Pgm(1, 77, CameraCrop(1, 77)));
    // lines and columns are the original size that synthese needs through -l and -c. A raw gris:
    // source has no header, so it needs -c to be read at all.
    struct Case {
        std::string source;
        std::vector<std::string> sizeOptions; // -c for a gris: source
        long lines, columns;
        std::string pixels;
    } cases[] = {
        {"crop.pgm", {}, 207, 301, crop},
        {"gris:column.raw", {"-c", "1"}, 45, 1, CameraCrop(45, 1)},
        {"line.pgm", {}, 1, 77, CameraCrop(1, 77)},
        {samples + "/camera.png", {}, 512, 512, ReadFile(samples + "/camera.raw")},
    };
    for (const Case& c : cases) {
        // 4 sources, 3 filters and 2 level counts give 24 analyses, each checked by two syntheses.
        for (std::string filter : {"97", "53", "haar"}) {
            for (std::string levels : {"1", "6"}) {
                SCOPED_TRACE(c.source + ", -f " + filter + " -n " + levels);
                std::vector<std::string> analyse = {"analyse", "-f", filter, "-n" + levels};
                analyse.insert(analyse.end(), c.sizeOptions.begin(), c.sizeOptions.end());
                analyse.push_back(c.source);
                RunResult forward = Run(analyse);
                ASSERT_EQ(forward.status, 0) << forward.err;
                Geometry g = Assignments(forward.err);
                EXPECT_EQ(g.lig % 2, 0);
                // The padded height is LIG shifted left by EXPOS, as in 8 << 5 = 256 for the
                // odd-sized crop.
                EXPECT_EQ(g.lines, g.lig << g.expos);
                // ASSERT stops this case, so a wrongly sized stream is never fed to synthese.
                ASSERT_EQ(forward.out.size(), 4u * g.lines * g.columns);
                std::vector<std::string> common = {"-f", filter,
                                                   "-n", levels,
                                                   "-c", std::to_string(c.columns),
                                                   "-l", std::to_string(c.lines)};
                // From standard input into a PGM file.
                std::vector<std::string> fromPipe = {"synthese"};
                fromPipe.insert(fromPipe.end(), common.begin(), common.end());
                // Only a destination is named, so synthese takes its coefficients from standard
                // input.
                fromPipe.push_back("back.pgm");
                RunResult back = Run(fromPipe, forward.out);
                ASSERT_EQ(back.status, 0) << back.err;
                EXPECT_EQ(GreyPixels(dir.File("back.pgm")), c.pixels);
                // From a named file into raw grey bytes.
                WriteFile(dir.File("c.f32"), forward.out);
                std::vector<std::string> fromFile = {"synthese"};
                fromFile.insert(fromFile.end(), common.begin(), common.end());
                fromFile.push_back("c.f32");
                // The gris: prefix writes headerless grey bytes, which are compared byte for byte
                // with the source pixels.
                fromFile.push_back("gris:back.raw");
                back = Run(fromFile);
                ASSERT_EQ(back.status, 0) << back.err;
                EXPECT_EQ(ReadFile(dir.File("back.raw")), c.pixels);
            }
        }
    }
    // Many levels on a small image: a coded block far larger than the image.
    RunResult forward = Run({"analyse", "-n", "11", "line.pgm"});
    ASSERT_EQ(forward.status, 0) << forward.err;
    RunResult back =
        Run({"synthese", "-n", "11", "-c", "77", "-l", "1", "-", "b.png"}, forward.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(GreyPixels(dir.File("b.png")), CameraCrop(1, 77));
}

// ondelette analyse | tarvel | ondelette synthese: the quality rises with the rate, and the
// 9/7 filter codes the photo better than Haar.
TEST_F(Ondelette, ChainedThroughTarvel) {
    std::string original = ReadFile(samples + "/camera.raw");
    // EXPECT is used instead of ASSERT because ASSERT returns void, which a lambda returning a
    // double cannot do. The default level count is used, and tarvel takes LIG, COL, EXPOS and the
    // bit budget as its four arguments.
    auto Coded = [&](const std::string& filter, long bits) {
        RunResult forward = Run({"analyse", "-f", filter, samples + "/camera.png"});
        EXPECT_EQ(forward.status, 0) << forward.err;
        Geometry g = Assignments(forward.err);
        RunOptions options;
        options.stdinData = forward.out;
        RunResult coded = RunProgram(tarvel,
                                     {std::to_string(g.lig), std::to_string(g.col),
                                      std::to_string(g.expos), std::to_string(bits)},
                                     dir.path, options);
        EXPECT_EQ(coded.status, 0) << coded.err;
        RunResult back =
            Run({"synthese", "-f", filter, "-c512", "-l512", "gris:back.raw"}, coded.out);
        EXPECT_EQ(back.status, 0) << back.err;
        return Psnr(original, ReadFile(dir.File("back.raw")));
    };
    double previous = 0;
    for (double rate : {0.1, 0.5, 2.0}) {
        // The budget is rate times 262144 pixels: 0.1 gives 26214 bits after truncation, 0.5 gives
        // 131072 and 2.0 gives 524288.
        double psnr = Coded("97", static_cast<long>(rate * 512 * 512));
        // Each rate must gain more than 3 dB over the one before; the first only has to exceed 3
        // dB.
        EXPECT_GT(psnr, previous + 3) << rate << " bits per pixel";
        previous = psnr;
    }
    EXPECT_GT(previous, 35);
    // 131072 bits is 0.5 bit per pixel, the middle rate above.
    EXPECT_GT(Coded("97", 131072), Coded("haar", 131072));
}

TEST_F(Ondelette, HelpAndRefusals) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-h"}, {"--help"}, {"analyse", "--help"}, {"synthese", "-h"}}) {
        RunResult run = Run(args);
        EXPECT_EQ(run.status, 0);
        // rfind with position 0 only matches at the start, so usage must begin standard output.
        EXPECT_EQ(run.out.rfind("usage : ondelette analyse", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }

    WriteFile(dir.File("a.pgm"), Pgm(8, 8, std::string(64, 'x')));
    WriteFile(dir.File("a.raw"), std::string(64, 'x'));
    // For an 8 by 8 image with -n1 exactly 64 values are expected, so 63 and 65 values test both
    // length refusals. Cases without -n1 that use short.f32 are refused before the stream length
    // matters.
    WriteFile(dir.File("short.f32"), std::string(4 * 63, '\0'));
    WriteFile(dir.File("long.f32"), std::string(4 * 65, '\0'));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "commande manquante"},
        {{"avant", "a.pgm"}, "commande inconnue : avant"},
        {{"analyse", "-x", "a.pgm"}, "option inconnue : -x"},
        {{"analyse", "--niveaux=3", "a.pgm"}, "option inconnue : --niveaux=3"},
        {{"analyse", "a.pgm", "-n"}, "valeur manquante pour -n"},
        {{"analyse", "-n", "0", "a.pgm"}, "valeur invalide pour -n : \"0\""},
        {{"analyse", "-n3x", "a.pgm"}, "valeur invalide pour -n : \"3x\""},
        {{"analyse", "-n", "99999999999", "a.pgm"}, "valeur invalide pour -n"},
        {{"analyse", "-f", "db4", "a.pgm"}, "filtre inconnu : \"db4\""},
        {{"analyse"}, "SOURCE manque"},
        {{"analyse", "a.pgm", "b.pgm"}, "trop d'arguments"},
        {{"analyse", "gris:a.raw"}, "la source gris: demande -c COLONNES"},
        {{"analyse", "-c", "5", "gris:a.raw"}, "a.raw"},
        {{"analyse", "absent.pgm"}, "absent.pgm"},
        {{"analyse", "a.txt"}, "forme inconnue"},
        {{"analyse", "-n", "20", "a.pgm"}, "image trop grande pour 20 niveaux"},
        {{"synthese", "-c", "8", "out.pgm"}, "-l LIGNES manque"},
        {{"synthese", "-l", "8", "out.pgm"}, "-c COLONNES manque"},
        {{"synthese", "-c", "8", "-l", "-8", "out.pgm"}, "valeur invalide pour -l : \"-8\""},
        {{"synthese", "-c", "8", "-l", "8"}, "DESTINATION manque"},
        {{"synthese", "-n1", "-c", "8", "-l", "8", "short.f32", "out.pgm"},
         "flux de coefficients trop court : 63 valeurs pour 64 attendues"},
        {{"synthese", "-n1", "-c", "8", "-l", "8", "long.f32", "out.pgm"},
         "flux de coefficients trop long : 64 valeurs attendues"},
        {{"synthese", "-c", "8", "-l", "8", "absent.f32", "out.pgm"},
         "fichier de coefficients non ouvert : absent.f32"},
        {{"synthese", "-c", "8", "-l", "8", "short.f32", "out.txt"}, "forme inconnue"},
        {{"synthese", "-c", "8", "-l", "8", "short.f32", "plans:out"}, "destination non grise"},
        {{"synthese", "-c", "8", "-l", "8", "short.f32", "gris:short.f32"},
         "fichier de sortie identique au fichier d'entree"},
        {{"synthetique", "-c", "8"}, "-l LIGNES manque"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::string shown;
        for (const std::string& a : args) {
            shown += " " + a;
        }
        SCOPED_TRACE("ondelette" + shown);
        // The listing is compared after the run, so a refused command must not leave any new or
        // partial file.
        std::vector<std::string> before = ListDir(dir.path);
        RunResult run = Run(args);
        EXPECT_EQ(run.status, 1);
        // Each refusal exits with 1, prefixes its message with "ondelette : " and writes nothing
        // to standard output.
        EXPECT_EQ(run.err.rfind("ondelette : ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ListDir(dir.path), before);
    }
    // The case naming short.f32 as both input and output must leave the input untouched.
    EXPECT_EQ(ReadFile(dir.File("short.f32")), std::string(4 * 63, '\0'));
}

TEST_F(Ondelette, FailedWritesAndAnOutputThatIsTheSource) {
    WriteFile(dir.File("a.pgm"), Pgm(8, 8, std::string(64, 'x')));
    RunOptions options;
    // On Linux every write to /dev/full fails with ENOSPC, so the analysis output cannot be
    // written.
    options.stdoutPath = "/dev/full";
    RunResult run = RunProgram(program, {"analyse", "a.pgm"}, dir.path, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ondelette : erreur ecriture\n"), std::string::npos) << run.err;

    // Standard output is redirected onto the source itself; the program must detect this and
    // refuse with exactly this message.
    options.stdoutPath = dir.File("a.pgm");
    run = RunProgram(program, {"analyse", "a.pgm"}, dir.path, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ondelette : fichier de sortie identique au fichier d'entree\n");

    options.stdoutPath = "";
    options.stdinData = std::string(4 * 64, '\0');
    // A bare /dev/full has no recognised form and is refused; the gris: prefix at the next run is
    // accepted, so the failure then comes from the write.
    run = RunProgram(program, {"synthese", "-c8", "-l8", "/dev/full"}, dir.path, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("forme inconnue"), std::string::npos) << run.err;
    run =
        RunProgram(program, {"synthese", "-n1", "-c8", "-l8", "gris:/dev/full"}, dir.path, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("erreur ecriture"), std::string::npos) << run.err;
}

// The synthetic decomposition is the size asked for, the same for the same seed, and another
// for another seed.
TEST_F(Ondelette, SyntheticStreamsForTheBenchmarks) {
    // 32 and 64 are multiples of 2^3, so there is no padding: LIG = 32 >> 3 = 4 and COL = 64 >> 3
    // = 8.
    RunResult first = Run({"synthetique", "-n", "3", "-c", "64", "-l", "32"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "LIG=4 COL=8 EXPOS=3 LIGNES=32 COLONNES=64 LIGNES_ORIGINE=32 "
                         "COLONNES_ORIGINE=64\n");
    EXPECT_EQ(first.out.size(), 4u * 32 * 64);
    // The stream without -g equals the one with -g1, and -g2 must produce another stream.
    EXPECT_EQ(Run({"synthetique", "-n3", "-c64", "-l32", "-g1"}).out, first.out);
    EXPECT_NE(Run({"synthetique", "-n3", "-c64", "-l32", "-g2"}).out, first.out);
}

// A signal that ends a synthesis while its PNG is written removes the PNG and ends the run as
// that signal does. A noisy synthetic stream keeps the compression, and so the write, long.
TEST_F(Ondelette, InterruptedSynthesisRemovesTheDestination) {
    RunOptions toFile;
    toFile.stdoutPath = dir.File("c.f32");
    // 4096·4096 coefficients of four bytes make a 67108864-byte stream, which is written through
    // redirected standard output.
    ASSERT_EQ(RunProgram(program, {"synthetique", "-c4096", "-l4096"}, dir.path, toFile).status, 0);
    for (int signalNumber : {SIGINT, SIGTERM}) {
        RunOptions options;
        options.interruptWhileWriting = "out.png";
        options.interruptSignal = signalNumber;
        RunResult run = RunProgram(program, {"synthese", "-c4096", "-l4096", "c.f32", "out.png"},
                                   dir.path, options);
        // A run ended by a signal is expected to report 128 plus its number: 130 for SIGINT and
        // 143 for SIGTERM.
        EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
        // Only the coefficient file may remain; out.png must be gone after each signal.
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"c.f32"}) << signalNumber;
    }
}

} // namespace
