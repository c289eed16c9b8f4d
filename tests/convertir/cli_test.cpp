// Command-line tests of convertir: the README's chain with couleur, byte-exact round trips, the
// size line, and every refusal before an output exists.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"
#include "images.h"

namespace {

const std::string program = CONVERTIR_PROGRAM;
const std::string samples = SAMPLES_DIR;

// Each test gets a fresh TempDir, and Run starts convertir with that directory as its working
// directory, so relative names in the arguments resolve there.
struct Convertir : ::testing::Test {
    TempDir dir;
    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
        return RunProgram(program, args, dir.path, options);
    }
    // A successful conversion exits 0, prints only the size line on standard error, and prints
    // nothing on standard output.
    void ExpectSize(const std::vector<std::string>& args, const std::string& size) {
        RunResult run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, size);
        EXPECT_EQ(run.out, "");
    }
};

// A failed parse or read records a test failure with the message but still returns the image, so
// callers check its size with ASSERT before indexing into it.
Image ReadOrFail(const std::string& text, long columns) {
    ImageName name;
    Image image;
    std::string message;
    EXPECT_TRUE(ParseImageName(text, &name, &message) &&
                ReadImage(name, columns, 0, &image, &message))
        << message;
    return image;
}

// PNG to three planes, couleur designs a 16-entry palette from those planes, then the index image
// and palette go back to PNG and on to JPEG and grey bytes.
TEST_F(Convertir, ChainWithCouleurAsTheReadmeShowsIt) {
    WriteFile(dir.File("photo.png"), ReadFile(samples + "/coffee.png"));
    ExpectSize({"photo.png", "plans:photo"}, "colonnes=600 lignes=400\n");
    // One byte per pixel per plane: 600 * 400 = 240000.
    for (const char* plane : {"photor.ima", "photov.ima", "photob.ima"}) {
        EXPECT_EQ(ReadFile(dir.File(plane)).size(), 240000u) << plane;
    }
    // Run in the same directory, so couleur reads photor.ima, photov.ima and photob.ima and writes
    // photos.ima and photo.lut for the index:photo source below.
    RunResult couleur = RunProgram(COULEUR_PROGRAM, {"-fphoto", "-N16"}, dir.path);
    ASSERT_EQ(couleur.status, 0) << couleur.err;
    // The index bytes carry no size, so -c 600 gives the width and the line count follows from the
    // file length.
    ExpectSize({"-c", "600", "index:photo", "photo16.png"}, "colonnes=600 lignes=400\n");

    // Every pixel of the picture is the palette entry its index names.
    std::string indices = ReadFile(dir.File("photos.ima"));
    std::string paletteText = ReadFile(dir.File("photo.lut"));
    std::vector<int> palette;
    for (size_t start = 0, end; (end = paletteText.find('\n', start)) != std::string::npos;
         start = end + 1) {
        palette.push_back(std::stoi(paletteText.substr(start, end - start)));
    }
    ASSERT_EQ(palette.size(), 768u);
    Image picture = ReadOrFail(dir.File("photo16.png"), 0);
    // Three samples per pixel, one pixel per index byte.
    ASSERT_EQ(picture.samples.size(), 3 * indices.size());
    for (size_t i = 0; i < indices.size(); i++) {
        unsigned char index = static_cast<unsigned char>(indices[i]);
        for (int c = 0; c < 3; c++) {
            ASSERT_EQ(picture.samples[3 * i + c], palette[256 * c + index]) << i;
        }
    }

    // JPEG is lossy, so only the size line and the grey plane's length are checked, not the
    // samples.
    ExpectSize({"photo.png", "photo.jpg"}, "colonnes=600 lignes=400\n");
    ExpectSize({"photo.jpg", "gris:photo.raw"}, "colonnes=600 lignes=400\n");
    EXPECT_EQ(ReadFile(dir.File("photo.raw")).size(), 240000u);
}

TEST_F(Convertir, RoundTripsAreExact) {
    // PNG to a plane set and back: the same samples, compared through their PPM copies.
    WriteFile(dir.File("photo.png"), ReadFile(samples + "/coffee.png"));
    ExpectSize({"photo.png", "plans:p"}, "colonnes=600 lignes=400\n");
    // -c600 is the attached form of -c 600; the planes, like any raw input, need the width.
    ExpectSize({"-c600", "plans:p", "back.png"}, "colonnes=600 lignes=400\n");
    ExpectSize({"photo.png", "a.ppm"}, "colonnes=600 lignes=400\n");
    ExpectSize({"back.png", "b.ppm"}, "colonnes=600 lignes=400\n");
    EXPECT_EQ(ReadFile(dir.File("a.ppm")), ReadFile(dir.File("b.ppm")));
    // The first 15 bytes are exactly the binary PPM header for 600 by 400 with maxval 255.
    EXPECT_EQ(ReadFile(dir.File("a.ppm")).substr(0, 15), "P6\n600 400\n255\n");

    // Grey bytes to PGM and back.
    std::string raw = ReadFile(samples + "/camera.raw");
    WriteFile(dir.File("camera.raw"), raw);
    ExpectSize({"-c", "512", "-l", "512", "gris:camera.raw", "camera.pgm"},
               "colonnes=512 lignes=512\n");
    // The PGM is the P5 header followed by the raw bytes unchanged, which makes the round trip
    // byte-exact.
    EXPECT_EQ(ReadFile(dir.File("camera.pgm")), "P5\n512 512\n255\n" + raw);
    ExpectSize({"camera.pgm", "gris:back.raw"}, "colonnes=512 lignes=512\n");
    EXPECT_EQ(ReadFile(dir.File("back.raw")), raw);
}

TEST_F(Convertir, RefusalsCreateNothing) {
    // Twelve bytes: 3 lines of 4 columns, but not a whole number of 5-column lines, which the -c5
    // and -l2 cases rely on.
    WriteFile(dir.File("g.raw"), std::string(12, 'g'));
    for (const char* plane : {"pr.ima", "pv.ima", "pb.ima", "ps.ima"}) {
        WriteFile(dir.File(plane), std::string(12, 'p'));
    }
    // A p.lut that index:p can name as its palette, so that writing gris:p.lut can be refused as
    // the input's own file.
    WriteFile(dir.File("p.lut"), std::string(768 * 2, '\n').replace(0, 2, "1\n"));
    // h.raw is a second name for g.raw's file, so the identity check has to compare files, not
    // names.
    ASSERT_EQ(link(dir.File("g.raw").c_str(), dir.File("h.raw").c_str()), 0);
    // Only errors about the argument count or an unknown option end with this hint; value and file
    // errors do not.
    const std::string again = "essayez convertir --help\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> cases = {
        {{}, "convertir : il faut une SOURCE et une DESTINATION\n" + again},
        {{"g.png", "a.png", "b.png"},
         "convertir : il faut une SOURCE et une DESTINATION\n" + again},
        {{"-c"}, "convertir : l'option -c demande une valeur\n"},
        {{"-c", "0", "gris:g.raw", "o.png"},
         "convertir : valeur de -c invalide : \"0\" (entier de 1 a 9223372036854775807)\n"},
        {{"-c12x", "gris:g.raw", "o.png"},
         "convertir : valeur de -c invalide : \"12x\" (entier de 1 a 9223372036854775807)\n"},
        {{"-l", "-3", "-c4", "gris:g.raw", "o.png"},
         "convertir : valeur de -l invalide : \"-3\" (entier de 1 a 9223372036854775807)\n"},
        {{"-c", "99999999999999999999", "gris:g.raw", "o.png"},
         "convertir : valeur de -c invalide : \"99999999999999999999\" (entier de 1 a "
         "9223372036854775807)\n"},
        {{"-q", "g.png", "o.png"}, "convertir : option inconnue : -q\n" + again},
        {{"--quiet", "g.png", "o.png"}, "convertir : option inconnue : --quiet\n" + again},
        {{"g.gif", "o.png"},
         "convertir : g.gif : forme inconnue (extensions .png, .jpg, .jpeg, .pgm, .ppm, ou "
         "prefixes gris:, plans:, index:)\n"},
        {{"-c4", "gris:g.raw", "index:o"},
         "convertir : index:o : une image indexee est une source, pas une destination\n"},
        {{"gris:g.raw", "o.png"},
         "convertir : g.raw : fichier brut : le nombre de colonnes (-c) est necessaire\n"},
        {{"-c5", "gris:g.raw", "o.png"},
         "convertir : g.raw : 12 octets, pas un nombre entier de lignes de 5 colonnes\n"},
        {{"-c4", "-l2", "gris:g.raw", "o.png"},
         "convertir : g.raw : 3 lignes de 4 colonnes, -l en demande 2\n"},
        {{"missing.png", "o.png"},
         "convertir : missing.png : impossible d'ouvrir le fichier (No such file or directory)\n"},
        {{"-c4", "gris:g.raw", "gris:g.raw"},
         "convertir : g.raw : fichier de sortie identique au fichier d'entree\n"},
        {{"-c4", "gris:g.raw", "gris:h.raw"},
         "convertir : h.raw : fichier de sortie identique au fichier d'entree\n"},
        {{"-c4", "plans:p", "plans:p"},
         "convertir : pr.ima : fichier de sortie identique au fichier d'entree\n"},
        {{"-c4", "plans:p", "gris:pb.ima"},
         "convertir : pb.ima : fichier de sortie identique au fichier d'entree\n"},
        {{"-c4", "index:p", "gris:p.lut"},
         "convertir : p.lut : fichier de sortie identique au fichier d'entree\n"},
        {{"-c4", "gris:g.raw", "o.png/"},
         "convertir : o.png/ : forme inconnue (extensions .png, .jpg, .jpeg, .pgm, .ppm, ou "
         "prefixes gris:, plans:, index:)\n"},
    };
    // Every refusal must leave the directory listing as it was: no output is created, not even an
    // empty one.
    std::vector<std::string> before = ListDir(dir.path);
    std::string g = ReadFile(dir.File("g.raw"));
    for (const Case& c : cases) {
        RunResult run = Run(c.args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ListDir(dir.path), before) << c.err;
    }
    // The inputs named as destinations, g.raw and pr.ima, must keep their bytes.
    EXPECT_EQ(ReadFile(dir.File("g.raw")), g);
    EXPECT_EQ(ReadFile(dir.File("pr.ima")), std::string(12, 'p'));
}

TEST_F(Convertir, FailedWritesLeaveNoOutput) {
    WriteFile(dir.File("camera.raw"), ReadFile(samples + "/camera.raw"));
    // Writes to /dev/full fail, so the run ends with status 1 and names the device in the write
    // error.
    RunResult full = Run({"-c512", "gris:camera.raw", "gris:/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "convertir : /dev/full : erreur ecriture\n");

    RunOptions limited;
    // The test expects every destination format below to need more than 20000 bytes, so each write
    // fails partway through.
    limited.fileSizeLimit = 20000;
    for (std::string destination : {"o.png", "o.jpg", "o.pgm", "gris:o.raw", "plans:o"}) {
        RunResult run = Run({"-c512", "gris:camera.raw", destination}, limited);
        EXPECT_EQ(run.status, 1) << destination;
        EXPECT_NE(run.err.find(" : erreur ecriture"), std::string::npos) << run.err;
        // Only the source remains, so whatever part of an output was written has been removed, the
        // plane set included.
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"camera.raw"}) << destination;
    }
}

TEST_F(Convertir, HelpGoesToStandardOutput) {
    for (const char* help : {"-h", "--help"}) {
        RunResult run = Run({help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(
            run.out.rfind("usage : convertir [-c COLONNES] [-l LIGNES] SOURCE DESTINATION\n", 0),
            0u);
    }
}

// A signal that ends the run while a plane set is written removes every plane made so far, the
// complete red one included, and ends the run as that signal does. The watched file is the green
// plane, so that the signal finds the red one complete; the source is sparse, so costs no disk.
TEST_F(Convertir, InterruptedWriteRemovesThePlaneSet) {
    // A single non-zero byte, then truncate extends the file to 8192 * 4096 = 33554432 bytes with
    // an unwritten, zero-reading hole.
    WriteFile(dir.File("in.raw"), std::string(1, '\x80'));
    ASSERT_EQ(truncate(dir.File("in.raw").c_str(), 8192 * 4096), 0);
    // The signals share one directory, so a plane left behind by one signal would fail the listing
    // check of every later one.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        RunOptions options;
        // The harness sends the signal while the green plane is being written, after the red plane
        // is already complete.
        options.interruptWhileWriting = "outv.ima";
        options.interruptSignal = signalNumber;
        // -c8192 reads the 33554432-byte source as 4096 lines, and plans:out names outr.ima,
        // outv.ima and outb.ima.
        RunResult run = Run({"-c8192", "gris:in.raw", "plans:out"}, options);
        EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
        EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"in.raw"}) << signalNumber;
    }
}

} // namespace
