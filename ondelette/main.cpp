// Driver of ondelette: analysis of an image into tarvel's coefficient stream, synthesis of an
// image from such a stream, and synthetic streams for the benchmarks.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "images.h"
#include "ondelette.h"

// Settings of the run, declared extern in ondelette.h and overwritten by Options; columnsOption
// and linesOption stay 0 when not given, which is how the commands detect a missing -c or -l.
Filter filter = Filter97;
int levels = 5;
long columnsOption = 0;
long linesOption = 0;
unsigned long seed = 1;

namespace {

// Printed to stdout for -h or --help, and to stderr after each refusal that StopWithUsage reports.
const char* usageText =
    "usage : ondelette analyse [-f 97|53|haar] [-n NIVEAUX] [-c COLONNES] SOURCE"
    " > coefficients.f32\n"
    "        ondelette synthese [-f 97|53|haar] [-n NIVEAUX] -c COLONNES -l LIGNES"
    " [COEFFICIENTS] DESTINATION\n"
    "        ondelette synthetique [-n NIVEAUX] [-g GRAINE] -c COLONNES -l LIGNES"
    " > coefficients.f32\n"
    "  -f filtre (97 par defaut), -n niveaux de decomposition (5 par defaut, au moins 1),\n"
    "  -c et -l colonnes et lignes de l'image d'origine, -g graine (1 par defaut)\n"
    "  SOURCE, DESTINATION : fichier PNG, JPEG, PGM, ou gris:FICHIER (octets bruts, -c)\n"
    "  coefficients : flottants 32 bits petit-boutistes, colonne apres colonne\n";

// Reports a fatal error prefixed with the program name and exits with status 1; being noreturn,
// callers need no return value after it.
[[noreturn]] void Stop(const std::string& message) {
    fprintf(stderr, "ondelette : %s\n", message.c_str());
    exit(1);
}

[[noreturn]] void StopWithUsage(const std::string& message) {
    fprintf(stderr, "ondelette : %s\n%s", message.c_str(), usageText);
    exit(1);
}

// A whole decimal number from min to max, or a refusal that names the option.
long Number(const char* text, char option, long min, long max) {
    // strtol sets errno only on overflow, so a leftover ERANGE would refuse a good value unless
    // errno is cleared first.
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // end == text refuses an empty or non-numeric argument, *end refuses trailing text such as
    // "12x", and min and max bound the value, e.g. "-n 0" fails because levels need at least 1.
    if (end == text || *end != '\0' || errno == ERANGE || value < min || value > max) {
        StopWithUsage(std::string("valeur invalide pour -") + option + " : \"" + text + "\"");
    }
    return value;
}

Filter FilterNamed(const char* text) {
    Filter which;
    if (!FilterFromText(text, &which)) {
        StopWithUsage(std::string("filtre inconnu : \"") + text + "\" (97, 53 ou haar)");
    }
    return which;
}

// Reads the options that `letters` allows (getopt's syntax) and gives back the operands.
std::vector<const char*> Options(int argc, char** argv, const char* letters) {
    // Only --help has a long form, mapped to the same 'h' as -h.
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages so that every refusal comes out through StopWithUsage.
    opterr = 0;
    int letter;
    while ((letter = getopt_long(argc, argv, letters, longOptions, nullptr)) != -1) {
        switch (letter) {
        case 'h':
            fputs(usageText, stdout);
            exit(0);
        case 'f':
            filter = FilterNamed(optarg);
            break;
        case 'n':
            levels = static_cast<int>(Number(optarg, 'n', 1, INT_MAX));
            break;
        case 'c':
            columnsOption = Number(optarg, 'c', 1, LONG_MAX);
            break;
        case 'l':
            linesOption = Number(optarg, 'l', 1, LONG_MAX);
            break;
        case 'g':
            seed = static_cast<unsigned long>(Number(optarg, 'g', 0, UINT32_MAX));
            break;
        default:
            // getopt returns '?' both for an unknown option and for a known one missing its value,
            // with optopt holding the letter; ':' and 0 are excluded because strchr would find the
            // colons in `letters` and its terminating zero.
            if (optopt != 0 && optopt != ':' && strchr(letters, optopt) != nullptr) {
                StopWithUsage(std::string("valeur manquante pour -") + static_cast<char>(optopt));
            }
            // argv[optind - 1] is the word getopt just rejected.
            StopWithUsage(std::string("option inconnue : ") + argv[optind - 1]);
        }
    }
    return std::vector<const char*>(argv + optind, argv + argc);
}

ImageName NameOf(const char* text) {
    ImageName name;
    std::string message;
    if (!ParseImageName(text, &name, &message)) {
        Stop(message);
    }
    return name;
}

// Uses the -n level count; e.g. 100 lines by 75 columns at 5 levels rounds both sides up to 128
// (the next multiple of 64), giving lig = col = 4.
Geometry GeometryFor(long lines, long columns) {
    Geometry geometry;
    std::string message;
    if (!ChooseGeometry(lines, columns, levels, &geometry, &message)) {
        Stop(message);
    }
    return geometry;
}

float* NewBlock(const Geometry& geometry) {
    // ChooseGeometry keeps lines x columns within INT_MAX, so the product computed in size_t
    // cannot wrap.
    size_t bytes = static_cast<size_t>(geometry.lines) * geometry.columns * sizeof(float);
    float* block = static_cast<float*>(malloc(bytes));
    if (block == nullptr) {
        Stop("memoire insuffisante pour un bloc de " + std::to_string(geometry.lines) + " x " +
             std::to_string(geometry.columns) + " coefficients");
    }
    return block;
}

// The line that scripts `eval` to learn the geometry.
void PrintGeometry(const Geometry& g) {
    // Goes to stderr because stdout carries only the coefficient stream.
    fprintf(stderr,
            "LIG=%ld COL=%ld EXPOS=%d LIGNES=%ld COLONNES=%ld LIGNES_ORIGINE=%ld "
            "COLONNES_ORIGINE=%ld\n",
            g.lig, g.col, g.expos, g.lines, g.columns, g.originLines, g.originColumns);
}

// Same device and inode means the same file even when reached by another path or link.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses an output that is one of the files an input name stands for.
void CheckNotInput(const struct stat& output, const ImageName& input) {
    // A name may stand for several files; any that cannot be stat'd is skipped.
    for (const std::string& file : ImageFiles(input)) {
        struct stat status;
        if (stat(file.c_str(), &status) == 0 && SameFile(status, output)) {
            Stop("fichier de sortie identique au fichier d'entree");
        }
    }
}

void WriteStream(const float* block, const Geometry& geometry) {
    if (!WriteCoefficients(stdout, block, static_cast<size_t>(geometry.lines) * geometry.columns)) {
        Stop("erreur ecriture");
    }
}

void Analyse(const std::vector<const char*>& operands) {
    if (operands.size() != 1) {
        StopWithUsage(operands.empty() ? "SOURCE manque" : "trop d'arguments");
    }
    ImageName source = NameOf(operands[0]);
    // Raw grey bytes carry no size, so the width must come from -c; the line count is passed as 0
    // to ReadImage.
    if (source.kind == KindGris && columnsOption == 0) {
        StopWithUsage("la source gris: demande -c COLONNES");
    }
    struct stat output;
    // Refuses a stdout redirected into the source; if fstat fails the check is skipped.
    if (fstat(fileno(stdout), &output) == 0) {
        CheckNotInput(output, source);
    }
    Image image;
    std::string message;
    if (!ReadImage(source, columnsOption, 0, &image, &message)) {
        Stop(message);
    }
    // The transform works on one channel, so colour sources are made grey first.
    ConvertToGrey(&image);
    Geometry geometry = GeometryFor(image.height, image.width);
    float* block = NewBlock(geometry);
    AnalyseImage(image.samples.data(), geometry, filter, block);
    // Frees the pixels before the stream is written, so only the block stays in memory.
    std::vector<unsigned char>().swap(image.samples);
    fprintf(stderr, "analyse %s, %d niveaux : %ld lignes x %ld colonnes, codees en %ld x %ld\n",
            FilterText(filter), levels, geometry.originLines, geometry.originColumns,
            geometry.lines, geometry.columns);
    PrintGeometry(geometry);
    WriteStream(block, geometry);
    free(block);
}

void Synthesise(const std::vector<const char*>& operands) {
    // One operand is the destination; with two, the first is the coefficient file and the last the
    // destination.
    if (operands.empty() || operands.size() > 2) {
        StopWithUsage(operands.empty() ? "DESTINATION manque" : "trop d'arguments");
    }
    if (columnsOption == 0 || linesOption == 0) {
        StopWithUsage(columnsOption == 0 ? "-c COLONNES manque" : "-l LIGNES manque");
    }
    ImageName destination = NameOf(operands.back());
    // Synthesis yields one grey channel; planes are a colour form, and an index name cannot be
    // written.
    if (destination.kind == KindIndex || destination.kind == KindPlans) {
        Stop("destination non grise : PNG, JPEG, PGM ou gris: attendu");
    }
    Geometry geometry = GeometryFor(linesOption, columnsOption);
    // With no coefficient operand, or with "-", the stream is read from stdin.
    const char* input = operands.size() == 2 ? operands[0] : "-";
    FILE* file = stdin;
    if (strcmp(input, "-") != 0) {
        file = fopen(input, "rb");
        if (file == nullptr) {
            Stop(std::string("fichier de coefficients non ouvert : ") + input + " : " +
                 strerror(errno));
        }
    }
    struct stat status;
    // Refuses a destination that is the very file the coefficients come from.
    if (fstat(fileno(file), &status) == 0) {
        CheckNotInput(status, destination);
    }
    float* block = NewBlock(geometry);
    std::string message;
    // The read fails unless the stream holds exactly lines x columns values, so -c, -l and -n must
    // match those of the analysis.
    if (!ReadCoefficients(file, block, static_cast<size_t>(geometry.lines) * geometry.columns,
                          &message)) {
        Stop(message);
    }
    if (file != stdin) {
        fclose(file);
    }
    Image image;
    image.width = geometry.originColumns;
    image.height = geometry.originLines;
    image.channels = 1;
    // The image takes the original size; the reflected margin of the coded block is never written
    // out.
    image.samples.resize(static_cast<size_t>(image.width) * image.height);
    SynthesiseImage(block, geometry, filter, image.samples.data());
    free(block);
    if (!WriteImage(destination, image, &message)) {
        Stop(message);
    }
}

void Synthetic(const std::vector<const char*>& operands) {
    if (!operands.empty()) {
        StopWithUsage("trop d'arguments");
    }
    if (columnsOption == 0 || linesOption == 0) {
        StopWithUsage(columnsOption == 0 ? "-c COLONNES manque" : "-l LIGNES manque");
    }
    Geometry geometry = GeometryFor(linesOption, columnsOption);
    float* block = NewBlock(geometry);
    // No image is read: the coded block is filled from the seed alone, then printed and written
    // like an analysis.
    SyntheticPyramid(geometry, seed, block);
    PrintGeometry(geometry);
    WriteStream(block, geometry);
    free(block);
}

} // namespace

int main(int argc, char** argv) {
    // Installed before any command runs, so every output created afterwards falls under it.
    RemoveOutputsOnSignal();
    if (argc < 2) {
        StopWithUsage("commande manquante");
    }
    std::string command = argv[1];
    // Help is checked as the first word, before any command.
    if (command == "-h" || command == "--help") {
        fputs(usageText, stdout);
        return 0;
    }
    // getopt sees the command as its program name and starts after it.
    if (command == "analyse") {
        // Each command allows its own letters: analyse has no -l and synthetique no -f, so those
        // come back as unknown options.
        Analyse(Options(argc - 1, argv + 1, "f:n:c:h"));
    } else if (command == "synthese") {
        Synthesise(Options(argc - 1, argv + 1, "f:n:c:l:h"));
    } else if (command == "synthetique") {
        Synthetic(Options(argc - 1, argv + 1, "n:g:c:l:h"));
    } else {
        StopWithUsage("commande inconnue : " + command);
    }
    return 0;
}
