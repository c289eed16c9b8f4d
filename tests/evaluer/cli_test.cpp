// Command-line tests of evaluer: refusals, a run with pictures left out, resuming after an
// interruption, parts gathered, the per-picture step under GNU parallel, and the codec's points
// against its programs run one by one (when the codec is built beside evaluer).
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "images.h"

namespace {

const std::string bin = BIN_DIR;
const std::string program = bin + "/evaluer";

bool CodecBuilt() {
    return access((bin + "/compresser").c_str(), X_OK) == 0 &&
           access((bin + "/decompresser").c_str(), X_OK) == 0;
}

// A picture with smooth shading, edges and texture, so that every rate costs something.
void WritePicture(const std::string& path, long width, long height, int channels) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    for (long y = 0; y < height; y++) {
        for (long x = 0; x < width; x++) {
            for (int c = 0; c < channels; c++) {
                double v = 128 + 60 * std::sin(x * 0.11 + c) * std::cos(y * 0.07) +
                           ((x / 16 + y / 16) % 2 ? 40 : -40) + ((x * 31 + y * 17 + c * 7) % 23);
                image.samples.push_back(static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        }
    }
    ImageName name;
    std::string message;
    ASSERT_TRUE(ParseImageName(path, &name, &message)) << message;
    ASSERT_TRUE(WriteImage(name, image, &message)) << message;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The file with its timing columns (8 and 9) blanked: they are the only figures that change
// from one run to the next.
std::string WithoutTimes(const std::string& path) {
    std::string out;
    for (const std::string& line : Lines(ReadFile(path))) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) {
            fields.push_back(field);
        }
        if (fields.size() == 10 && fields[0] != "image") {
            fields[7] = fields[8] = "t";
        }
        for (size_t i = 0; i < fields.size(); i++) {
            out += (i ? "\t" : "") + fields[i];
        }
        out += "\n";
    }
    return out;
}

struct Evaluer : ::testing::Test {
    TempDir dir;
    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
        return RunProgram(program, args, dir.path, options);
    }
    void MakePictures() {
        WritePicture(dir.File("a.ppm"), 96, 64, 3);
        WritePicture(dir.File("b.pgm"), 64, 64, 1);
        WritePicture(dir.File("c.png"), 80, 72, 3);
    }
    // Two folders of results hold the same files, timings aside.
    void ExpectSameResults(const std::string& one, const std::string& other) {
        EXPECT_EQ(ListDir(dir.File(one)), ListDir(dir.File(other)));
        EXPECT_EQ(ListDir(dir.File(one + "/points")), ListDir(dir.File(other + "/points")));
        EXPECT_EQ(WithoutTimes(dir.File(one + "/points.tsv")),
                  WithoutTimes(dir.File(other + "/points.tsv")));
        for (const char* file : {"bjontegaard.tsv", "moyennes.tsv", "index.html", "psnr.svg",
                                 "ssim.svg", "courbes.gp"}) {
            EXPECT_EQ(ReadFile(dir.File(one + "/" + file)), ReadFile(dir.File(other + "/" + file)))
                << file;
        }
    }
    // The methods the tests can run: every one when the codec is built, else the reference.
    std::string Methods() {
        return CodecBuilt() ? "arith-97,binaire-53,arith-haar,jpeg2000" : "jpeg2000";
    }
};

TEST_F(Evaluer, RefusesBadCommandLinesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-r", "0.1,abc", "a.ppm"},
         "evaluer : debit invalide dans -r : \"abc\" (bits par pixel, au-dessus de 0 et au plus "
         "64)\n"},
        {{"-r", "0.1,,1", "a.ppm"},
         "evaluer : debit invalide dans -r : \"\" (bits par pixel, au-dessus de 0 et au plus "
         "64)\n"},
        {{"-r", "-1", "a.ppm"},
         "evaluer : debit invalide dans -r : \"-1\" (bits par pixel, au-dessus de 0 et au plus "
         "64)\n"},
        {{"-m", "jpeg2000,jpeg", "a.ppm"},
         "evaluer : methode inconnue dans -m : \"jpeg\" (essayez evaluer --help)\n"},
        {{"-j", "0", "a.ppm"},
         "evaluer : valeur de -j invalide : \"0\" (entier de 1 a 9223372036854775807)\n"},
        {{"-j", "5000", "a.ppm"}, "evaluer : valeur de -j invalide : \"5000\" (de 1 a 1024)\n"},
        {{"-n", "13", "a.ppm"}, "evaluer : valeur de -n invalide : \"13\" (de 1 a 12)\n"},
        {{"-p", "-g", "a.ppm"}, "evaluer : -p et -g s'excluent\n"},
        {{"-x", "a.ppm"}, "evaluer : option inconnue : -x\nessayez evaluer --help\n"},
        {{"-o"}, "evaluer : l'option -o demande une valeur\n"},
        {{}, "evaluer : il faut au moins une IMAGE\nessayez evaluer --help\n"},
    };
    for (const Case& c : cases) {
        RunResult run = Run(c.args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{});
    }
    RunResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage : evaluer [-o DOSSIER]", 0), 0u);
    EXPECT_EQ(help.err, "");
}

TEST_F(Evaluer, UnwritableFolderIsAClearError) {
    WriteFile(dir.File("file.txt"), "x");
    WritePicture(dir.File("a.ppm"), 32, 32, 3);
    RunResult run = Run({"-o", "file.txt/sub", "a.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "evaluer : impossible de creer le dossier file.txt/sub : Not a directory\n");
}

// A folder of pictures in place of the pictures, with a file that is not a picture given beside
// it, a picture too small for the levels and a second picture of the same name: the others go
// on, the summary says what was left out and why, and the status is 1.
TEST_F(Evaluer, LeavesOutBadPicturesAndCountsThem) {
    ASSERT_EQ(mkdir(dir.File("set").c_str(), 0777), 0);
    WritePicture(dir.File("set/a.ppm"), 96, 64, 3);
    WritePicture(dir.File("set/b.pgm"), 64, 64, 1);
    WritePicture(dir.File("set/tiny.png"), 16, 40, 1);
    WriteFile(dir.File("set/notes.txt"), "not a picture, not an image name: skipped");
    WriteFile(dir.File("fake.png"), "not a PNG");
    ASSERT_EQ(mkdir(dir.File("other").c_str(), 0777), 0);
    WritePicture(dir.File("other/a.ppm"), 64, 64, 3);
    RunResult run = Run({"-j", "2", "-n", "5", "-m", "jpeg2000", "-r", "0.25,0.5,1", "set",
                         "fake.png", "other/a.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("evaluer : 2 images, 6 points\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("evaluer : 3 images laissees de cote :\n"
                           "  other/a.ppm : meme nom de fichier que set/a.ppm (les resultats sont "
                           "ranges par nom)\n"
                           "  fake.png : ce n'est pas une image PNG\n"
                           "  set/tiny.png : image trop petite pour 5 niveaux (16 x 40, au plus "
                           "4)\n"),
              std::string::npos)
        << run.err;
    // In a pipe: one line a picture.
    EXPECT_NE(run.err.find("] a.ppm : faite\n"), std::string::npos) << run.err;
    std::vector<std::string> points = Lines(ReadFile(dir.File("evaluation/points.tsv")));
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[0], "image\tmethode\tdebit_demande\toctets\tbpp\tpsnr\tssim\t"
                         "secondes_codage\tsecondes_decodage\tfabrication");
    EXPECT_EQ(points[1].rfind("a.ppm\tjpeg2000\t0.25\t", 0), 0u);
    EXPECT_EQ(points[6].rfind("b.pgm\tjpeg2000\t1\t", 0), 0u);
    for (const char* file : {"index.html", "psnr.svg", "ssim.svg", "bjontegaard.tsv"}) {
        EXPECT_TRUE(FileExists(dir.File(std::string("evaluation/") + file))) << file;
    }
    EXPECT_NE(ReadFile(dir.File("evaluation/index.html")).find("image trop petite"),
              std::string::npos);
    EXPECT_FALSE(FileExists(dir.File("evaluation/travail")));
}

// An evaluation cut by Ctrl-C after its first picture, run again on the same folder, gives the
// files of one uninterrupted run; the pictures done are not done again.
TEST_F(Evaluer, ResumesWhereItStopped) {
    MakePictures();
    std::vector<std::string> args = {"-j", "1", "-n", "3", "-m", Methods(), "-r", "0.2,0.5,1,2"};
    std::vector<std::string> whole = args, cut = args;
    whole.insert(whole.end(), {"-o", "whole", "a.ppm", "b.pgm", "c.png"});
    cut.insert(cut.end(), {"-o", "cut", "a.ppm", "b.pgm", "c.png"});
    ASSERT_EQ(Run(whole).status, 0);
    RunOptions interrupt;
    interrupt.interruptWhileWriting = "cut/points/a.ppm.tsv";
    interrupt.interruptSignal = SIGINT;
    RunResult stopped = Run(cut, interrupt);
    EXPECT_EQ(stopped.status, 128 + SIGINT);
    EXPECT_FALSE(FileExists(dir.File("cut/index.html")));
    RunResult again = Run(cut);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("[1/3] a.ppm : deja faite\n"), std::string::npos) << again.err;
    ExpectSameResults("whole", "cut");
}

// Per-picture files written by hand: the codec's curve 0.5 dB above JPEG 2000 on one picture
// and its rates 20 % lower on the other. Gathered from two parts or from one folder, the same
// figures, and the known answers.
TEST_F(Evaluer, GathersPartsIntoTheFiguresOfOneRun) {
    const std::string settings = "# debits=0.25,0.5,1,2 methodes=arith-97,jpeg2000 niveaux=5\n";
    const double bpp[] = {0.25, 0.5, 1, 2};
    const double psnr[] = {30, 33, 36.5, 40};
    auto file = [&](const std::string& image, double shift, double factor) {
        std::string text = settings;
        char line[200];
        for (int m = 0; m < 2; m++) {
            for (int r = 0; r < 4; r++) {
                double b = m == 0 ? bpp[r] * factor : bpp[r];
                double p = m == 0 ? psnr[r] + shift : psnr[r];
                snprintf(line, sizeof line,
                         "%s\t%s\t%g\t%lld\t%.6f\t%.4f\t0.900000\t0.1\t0.1\t%s\n", image.c_str(),
                         m == 0 ? "arith-97" : "jpeg2000", bpp[r],
                         static_cast<long long>(b * 4096 / 8), b, p, "codage");
                text += line;
            }
        }
        return text;
    };
    for (const char* folder :
         {"one", "one/points", "part1", "part1/points", "part2", "part2/points"}) {
        ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0777), 0);
    }
    WriteFile(dir.File("one/points/p.png.tsv"), file("p.png", 0.5, 1));
    WriteFile(dir.File("one/points/q.png.tsv"), file("q.png", 0, 0.8));
    WriteFile(dir.File("part1/points/p.png.tsv"), file("p.png", 0.5, 1));
    WriteFile(dir.File("part2/points/q.png.tsv"), file("q.png", 0, 0.8));
    RunResult one = Run({"-g", "-o", "one"});
    EXPECT_EQ(one.status, 0) << one.err;
    RunResult parts = Run({"-g", "-o", "all", "part1", "part2"});
    EXPECT_EQ(parts.status, 0) << parts.err;
    ExpectSameResults("one", "all");
    std::vector<std::string> figures = Lines(ReadFile(dir.File("all/bjontegaard.tsv")));
    ASSERT_EQ(figures.size(), 4u);
    EXPECT_EQ(figures[1].rfind("p.png\tarith-97\tjpeg2000\t0.5000\t", 0), 0u) << figures[1];
    EXPECT_EQ(figures[2].substr(figures[2].rfind('\t')), "\t-20.0000") << figures[2];
    EXPECT_EQ(figures[3].rfind("ensemble\tarith-97\tjpeg2000\t", 0), 0u);
    // Another run's settings are not mixed in.
    WriteFile(dir.File("part1/points/r.png.tsv"), "# debits=1 methodes=jpeg2000 niveaux=5\n");
    RunResult mixed = Run({"-g", "-o", "all", "part1"});
    EXPECT_NE(mixed.err.find("evaluer : 1 fichiers par image faits avec d'autres reglages, "
                             "ignores\n"),
              std::string::npos)
        << mixed.err;
}

// The per-picture step run by GNU parallel, one job a picture, then gathered: the files of one
// whole run.
TEST_F(Evaluer, PerPictureStepThroughGnuParallel) {
    if (access("/usr/bin/parallel", X_OK) != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    }
    MakePictures();
    std::vector<std::string> settings = {"-n", "3", "-m", Methods(), "-r", "0.25,1"};
    std::vector<std::string> whole = settings;
    whole.insert(whole.end(), {"-o", "whole", "a.ppm", "b.pgm", "c.png"});
    ASSERT_EQ(Run(whole).status, 0);
    std::vector<std::string> jobs = {"--will-cite", "-j", "2", program, "-p", "-o", "split"};
    jobs.insert(jobs.end(), settings.begin(), settings.end());
    jobs.insert(jobs.end(), {"{}", ":::", "a.ppm", "b.pgm", "c.png"});
    RunResult parallel = RunProgram("/usr/bin/parallel", jobs, dir.path);
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    RunResult gathered = Run({"-g", "-o", "split"});
    EXPECT_EQ(gathered.status, 0) << gathered.err;
    ExpectSameResults("whole", "split");
}

// Every point of the codec's methods is what compresser at that rate, decompresser and qualite
// give one by one.
TEST_F(Evaluer, CodecPointsEqualItsProgramsOneByOne) {
    if (!CodecBuilt()) {
        GTEST_SKIP() << "compresser and decompresser are not built beside evaluer";
    }
    MakePictures();
    RunResult run =
        Run({"-n", "3", "-m", "arith-97,binaire-53,arith-haar", "-r", "0.3,1,2", "a.ppm", "b.pgm"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(ReadFile(dir.File("evaluation/points.tsv")));
    ASSERT_EQ(lines.size(), 1u + 2 * 3 * 3);
    for (size_t i = 1; i < lines.size(); i++) {
        std::vector<std::string> f;
        std::stringstream stream(lines[i]);
        std::string field;
        while (std::getline(stream, field, '\t')) {
            f.push_back(field);
        }
        ASSERT_EQ(f.size(), 10u);
        long pixels = f[0] == "a.ppm" ? 96 * 64 : 64 * 64;
        long budget = static_cast<long>(std::floor(std::stod(f[2]) * pixels / 8));
        std::vector<std::string> code = {"-t", std::to_string(budget), "-n", "3"};
        const std::string method = f[1];
        code.insert(code.end(), {"-f", method.substr(method.find('-') + 1)});
        if (method.rfind("binaire", 0) == 0) {
            code.push_back("-b");
        }
        code.insert(code.end(), {f[0], "one.bin"});
        ASSERT_EQ(RunProgram(bin + "/compresser", code, dir.path).status, 0) << lines[i];
        std::string decoded = f[0] == "a.ppm" ? "one.ppm" : "one.pgm";
        ASSERT_EQ(RunProgram(bin + "/decompresser", {"one.bin", decoded}, dir.path).status, 0);
        RunResult quality = RunProgram(bin + "/qualite", {"-t", f[0], decoded}, dir.path);
        std::vector<std::string> q = Lines(quality.err);
        ASSERT_EQ(q.size(), 2u);
        std::vector<std::string> figures;
        std::stringstream qs(q[1]);
        while (std::getline(qs, field, '\t')) {
            figures.push_back(field);
        }
        EXPECT_EQ(f[3], std::to_string(ReadFile(dir.File("one.bin")).size())) << lines[i];
        EXPECT_EQ(f[5], figures[2]) << lines[i];
        EXPECT_EQ(f[6], figures[4]) << lines[i];
        EXPECT_EQ(f[9], f[2] == "2" ? "codage" : "prefixe") << lines[i];
    }
}

} // namespace
