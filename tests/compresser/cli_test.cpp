// compresser and decompresser as users run them: the printouts, prefixes decoded as the coder
// would have made them, the binary stream equal to tarvel's, and hostile files refused or
// decoded as far as they go, never leaving an output behind a refusal.
#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include "cli_harness.h"
#include "codec.h"

namespace {

// SAMPLES_DIR and the program macros come from the build; the sample pictures are only read, never
// written.
const std::string camera = std::string(SAMPLES_DIR) + "/camera.png";
const std::string coffee = std::string(SAMPLES_DIR) + "/coffee.png";

// Runs in dir.path, so relative names in args are created and looked up inside the test's
// temporary directory.
RunResult Compress(const TempDir& dir, const std::vector<std::string>& args) {
    return RunProgram(COMPRESSER_PROGRAM, args, dir.path);
}

RunResult Decompress(const TempDir& dir, const std::vector<std::string>& args) {
    return RunProgram(DECOMPRESSER_PROGRAM, args, dir.path);
}

// The PSNR of qualite -t, all channels together.
std::string QualitePsnr(const TempDir& dir, const std::string& a, const std::string& b) {
    // Everything after the first newline of standard error is split on tabs and the third field is
    // returned, so "a\tb\t31.42\tc" gives "31.42". With no third tab, the field runs to the end of
    // the text.
    RunResult run = RunProgram(QUALITE_PROGRAM, {"-t", a, b}, dir.path);
    std::string last = run.err.substr(run.err.find('\n') + 1);
    size_t first = last.find('\t');
    size_t second = last.find('\t', first + 1);
    return last.substr(second + 1, last.find('\t', second + 1) - second - 1);
}

TEST(CodecCli, PrintsPlanesAndTheMeasuredPsnr) {
    TempDir dir;
    // At 0.5 bit per pixel the 600 x 400 picture gets 600 × 400 × 0.5 / 8 = 15000 bytes, which is
    // the file size checked next and the size printed.
    RunResult run = Compress(dir, {"-r", "0.5", coffee, "c.tkw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.File("c.tkw")).size(), 15000u);
    EXPECT_NE(run.err.find("PSNR estime"), std::string::npos);
    size_t at = run.err.find("fichier : 15000 octets, 0.5000 bpp, PSNR ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // 41 is the length of the searched prefix, so printed is the text between "PSNR " and " dB".
    std::string printed = run.err.substr(at + 41, run.err.find(" dB", at) - at - 41);
    RunResult back = Decompress(dir, {"c.tkw", "c.png"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "decode : 15000 octets, 0.5000 bpp, colonnes=600 lignes=400 composantes=3\n");
    std::string measured = QualitePsnr(dir, coffee, "c.png");
    char rounded[32];
    // The PSNR the coder prints must equal qualite's independent measure rounded to two decimals.
    snprintf(rounded, sizeof rounded, "%.2f", std::stod(measured));
    EXPECT_EQ(printed, rounded) << measured;
}

TEST(CodecCli, PrefixGivesThePictureOfTheShorterFile) {
    TempDir dir;
    // The empty mode adds no option and runs the default stream, while -b runs the binary one;
    // *mode tells the two apart.
    for (const char* mode : {"", "-b"}) {
        std::vector<std::string> args = {"-r", "1", coffee, "long.tkw"};
        if (*mode) {
            args.insert(args.begin(), mode);
        }
        ASSERT_EQ(Compress(dir, args).status, 0);
        for (const char* size : {"23", "1000", "7777"}) {
            args[args.size() - 4 + (*mode ? 1 : 0)] = "-t";
            std::vector<std::string> shortArgs = {"-t", size, coffee, "short.tkw"};
            if (*mode) {
                shortArgs.insert(shortArgs.begin(), mode);
            }
            ASSERT_EQ(Compress(dir, shortArgs).status, 0);
            // The long file cut to size bytes by decompresser -t must decode to the very picture
            // of a file coded directly to that size.
            ASSERT_EQ(Decompress(dir, {"-t", size, "long.tkw", "a.ppm"}).status, 0);
            ASSERT_EQ(Decompress(dir, {"short.tkw", "b.ppm"}).status, 0);
            EXPECT_EQ(ReadFile(dir.File("a.ppm")), ReadFile(dir.File("b.ppm")))
                << mode << " " << size;
        }
    }
}

TEST(CodecCli, QualityStopsAtTheAskedPsnr) {
    TempDir dir;
    // -q asks for a PSNR goal in dB instead of a size.
    RunResult run = Compress(dir, {"-q", "36", camera, "q.tkw"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Decompress(dir, {"q.tkw", "q.png"}).status, 0);
    double psnr = std::stod(QualitePsnr(dir, camera, "q.png"));
    EXPECT_GE(psnr, 36);
    // std::to_string prints six decimals, so substr(0, 5) keeps "36.41" from 36.412345. The
    // printout must carry the measured PSNR truncated to two decimals, which holds for values
    // under 100.
    EXPECT_NE(run.err.find("PSNR " + std::to_string(psnr).substr(0, 5)), std::string::npos)
        << run.err << psnr;
}

// The binary stream after the header is the bit stream tarvel writes for the same pyramid.
TEST(CodecCli, BinaryModeIsTarvelsStream) {
    TempDir dir;
    // Seed 11 makes the pictures identical on every run. The rounds code 64 x 64, 53 x 37 and 66 x
    // 44 with 2, 3 and 4 levels.
    std::mt19937 random(11);
    for (int round = 0; round < 3; round++) {
        Image image;
        image.width = round == 0 ? 64 : 40 + round * 13;
        image.height = round == 0 ? 64 : 30 + round * 7;
        image.channels = 1;
        image.samples.resize(image.width * image.height);
        for (size_t p = 0; p < image.samples.size(); p++) {
            // Each sample adds a repeating ramp (p * 7 mod 97, at most 96) to noise of at most 59,
            // so the largest value is 155 and nothing wraps.
            image.samples[p] = static_cast<unsigned char>((p * 7 % 97) + random() % 60);
        }
        std::string message;
        ASSERT_TRUE(WriteImage({KindPgm, dir.File("r.pgm")}, image, &message)) << message;
        int levels = 2 + round;
        Geometry geometry;
        ASSERT_TRUE(ChooseGeometry(image.height, image.width, levels, &geometry, &message));
        std::vector<float> block(geometry.lines * geometry.columns);
        GreyToBlock(image, geometry, block.data());
        AnalysePyramid(block.data(), geometry, Filter97);
        // The analysed pyramid is saved raw, four bytes per coefficient, to be tarvel's standard
        // input.
        WriteFile(dir.File("pyramide"),
                  std::string(reinterpret_cast<const char*>(block.data()), block.size() * 4));
        for (int bytes : {1, 40, 300}) {
            // total adds the header, so the stream behind it is exactly bytes long, the same
            // budget tarvel gets as 8 * bytes bits.
            int total = bytes + kHeaderSize;
            ASSERT_EQ(Compress(dir, {"-b", "-n", std::to_string(levels), "-t",
                                     std::to_string(total), "r.pgm", "b.tkw"})
                          .status,
                      0);
            RunOptions options;
            options.stdinPath = dir.File("pyramide");
            options.stdoutPath = dir.File("reconstruction");
            // tarvel takes lines, columns, levels and a bit budget; the fbin.dat it writes in the
            // working directory is compared with the codec's stream.
            RunResult tarvel = RunProgram(TARVEL_PROGRAM,
                                          {std::to_string(geometry.lig), std::to_string(geometry.col),
                                           std::to_string(levels), std::to_string(8 * bytes)},
                                          dir.path, options);
            ASSERT_EQ(tarvel.status, 0) << tarvel.err;
            EXPECT_EQ(ReadFile(dir.File("b.tkw")).substr(kHeaderSize), ReadFile(dir.File("fbin.dat")))
                << "round " << round << ", " << bytes << " bytes";
        }
    }
}

// A file whose header is damaged, or that is no file of the codec, is refused and leaves no
// picture; one cut short is decoded as far as it goes, with a warning and status 2.
TEST(CodecCli, HostileFiles) {
    TempDir dir;
    ASSERT_EQ(Compress(dir, {"-r", "0.3", camera, "good.tkw"}).status, 0);
    std::string good = ReadFile(dir.File("good.tkw"));
    // Copies the good file with one byte replaced, so each refusal comes from a single damaged
    // field.
    auto with = [&](int offset, char value) {
        std::string bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    struct Refused {
        std::string name;
        std::string bytes;
        const char* words;
    } refused[] = {
        {"empty", "", "pas un fichier compresse"},
        {"short", good.substr(0, 12), "en-tete incomplet"},
        {"magic", with(1, 'Z'), "pas un fichier compresse"},
        {"version", with(4, 9), "version 9"},
        {"zero levels", with(7, 0), "niveaux"},
        {"huge", with(13, '\x7f'), "dimensions"},
        {"longer", good + "x", "plus que les"},
    };
    // Every refused file must give status 1, a message naming the damage, and no out.png.
    for (const Refused& file : refused) {
        WriteFile(dir.File("bad.tkw"), file.bytes);
        RunResult run = Decompress(dir, {"bad.tkw", "out.png"});
        EXPECT_EQ(run.status, 1) << file.name;
        EXPECT_NE(run.err.find(file.words), std::string::npos) << file.name << ": " << run.err;
        EXPECT_FALSE(FileExists(dir.File("out.png"))) << file.name;
    }
    // Cut to its first 5000 bytes, the file gives status 2 and must decode to the same picture as
    // the whole file decoded with -t 5000, so a cut file is read as a prefix.
    WriteFile(dir.File("cut.tkw"), good.substr(0, 5000));
    RunResult cut = Decompress(dir, {"cut.tkw", "cut.png"});
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.err.find("5000 octets sur les 9830 annonces"), std::string::npos) << cut.err;
    EXPECT_TRUE(FileExists(dir.File("cut.png")));
    ASSERT_EQ(Decompress(dir, {"-t", "5000", "good.tkw", "prefix.png"}).status, 0);
    EXPECT_EQ(ReadFile(dir.File("cut.png")), ReadFile(dir.File("prefix.png")));

    // Flipped bits and random streams behind a valid header decode to some picture.
    std::mt19937 random(5);
    for (int round = 0; round < 20; round++) {
        std::string bytes = good;
        // Round r flips 1 + r bits placed only in the stream, so the header stays valid. Rounds 4,
        // 9, 14 and 19 then replace the whole stream with random bytes.
        for (int flip = 0; flip < 1 + round; flip++) {
            size_t at = kHeaderSize + random() % (bytes.size() - kHeaderSize);
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        }
        if (round % 5 == 4) {
            for (size_t at = kHeaderSize; at < bytes.size(); at++) {
                bytes[at] = static_cast<char>(random());
            }
        }
        WriteFile(dir.File("flip.tkw"), bytes);
        // Status 0 is expected in every round: any stream behind a valid header decodes to some
        // picture.
        EXPECT_EQ(Decompress(dir, {"flip.tkw", "flip.pgm"}).status, 0) << round;
    }
}

TEST(CodecCli, RefusalsLeaveNoFile) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"-r", "1", "-t", "50", camera, "x.tkw"}, "s'excluent"},
        {{"-r", "-1", camera, "x.tkw"}, "valeur de -r invalide"},
        {{"-f", "79", camera, "x.tkw"}, "filtre inconnu"},
        {{"-n", "13", camera, "x.tkw"}, "entier de 1 a 12"},
        {{"-n", "10", camera, "x.tkw"}, "trop de niveaux"},
        {{"-t", "10", camera, "x.tkw"}, "l'en-tete en prend 22"},
        {{"-r", "0.0001", camera, "x.tkw"}, "trop petite : 3 octets"},
        {{"-r", "1e-9", camera, "x.tkw"}, "trop petite : 0 octets"},
        {{"absent.png", "x.tkw"}, "absent.png"},
        {{camera}, "il faut une SOURCE et un FICHIER"},
    };
    // All cases share x.tkw, so each must refuse with status 1 and its words and leave no x.tkw
    // for the next check to find.
    for (const Case& c : cases) {
        RunResult run = Compress(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.words;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(dir.File("x.tkw"))) << c.words;
    }
    WriteFile(dir.File("same.pgm"), "P5\n2 2\n255\nabcd");
    // Giving the same file as source and output is refused, and the source keeps its bytes.
    RunResult same = Compress(dir, {"same.pgm", "same.pgm"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(ReadFile(dir.File("same.pgm")), "P5\n2 2\n255\nabcd");
    RunResult help = Compress(dir, {"--help"});
    // --help is no error: it gives status 0 and writes its text on standard output.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("jusqu'a 50 dB"), std::string::npos);
}

TEST(CodecCli, FullDiskLeavesNoFile) {
    TempDir dir;
    // /dev/full opens but fails every write with ENOSPC, so the coder reaches its write-error path
    // and must end with status 1.
    RunResult run = Compress(dir, {"-r", "0.5", camera, "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("erreur ecriture"), std::string::npos) << run.err;
}

// A signal that ends decompresser while it writes leaves no picture behind.
TEST(CodecCli, InterruptedWriteRemovesThePicture) {
    TempDir dir;
    Image image;
    // A large noise picture gives a long output write, so out.png holds data while decompresser is
    // still writing it.
    image.width = 2048;
    image.height = 2048;
    image.channels = 1;
    image.samples.resize(image.width * image.height);
    std::mt19937 random(2);
    for (unsigned char& sample : image.samples) {
        sample = static_cast<unsigned char>(random());
    }
    std::string message;
    ASSERT_TRUE(WriteImage({KindPgm, dir.File("noise.pgm")}, image, &message)) << message;
    ASSERT_EQ(Compress(dir, {"-r", "1", "noise.pgm", "noise.tkw"}).status, 0);
    for (int signalNumber : {SIGINT, SIGTERM}) {
        RunOptions options;
        options.interruptWhileWriting = "out.png";
        options.interruptSignal = signalNumber;
        RunResult run = RunProgram(DECOMPRESSER_PROGRAM, {"noise.tkw", "out.png"}, dir.path, options);
        // 128 + signal is how WaitStatus reports death by that signal; the partial out.png must
        // also be gone.
        EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
        EXPECT_FALSE(FileExists(dir.File("out.png")));
    }
}

} // namespace
