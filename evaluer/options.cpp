// evaluer's command line: -o, -j, -r, -m, -n, -p, -g, -h or --help, then the pictures.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <sstream>

#include "command_line.h"
#include "evaluer.h"

// The settings every step shares. ParseOptions fills the folder, jobs, rates, methods, levels,
// mode and inputs. SettingsLine reads only the rates, methods and levels.
EvaluationSettings evaluation;

// Each entry gives a name, a kind, a filter text and a binary flag. evaluation.methods holds
// indices into this table, and ParseMethods keeps them in table order, so this order is also the
// order in which each picture runs its methods.
const Method kMethods[] = {
    {"arith-97", MethodCodec, "97", false},     {"arith-53", MethodCodec, "53", false},
    {"arith-haar", MethodCodec, "haar", false}, {"binaire-97", MethodCodec, "97", true},
    {"binaire-53", MethodCodec, "53", true},    {"binaire-haar", MethodCodec, "haar", true},
    {"jpeg2000", MethodJpeg2000, "97", false},
};
// The count follows the table, so FindMethod and ParseMethods see every entry without a separate
// constant.
const int kMethodCount = sizeof kMethods / sizeof kMethods[0];

// An exact, case-sensitive linear search. It returns -1 for an unknown name, which ParseMethods
// refuses and ParsePointLine treats as a bad line.
int FindMethod(const std::string& name) {
    for (int m = 0; m < kMethodCount; m++) {
        if (name == kMethods[m].name) {
            return m;
        }
    }
    return -1;
}

// The index of jpeg2000, the method the usage text compares every other method against for the
// Bjontegaard figures.
int ReferenceMethod() {
    return FindMethod("jpeg2000");
}

// %g prints the shortest form: 0.75 gives "0.75" and 1 gives "1". SettingsLine and PointLine both
// print rates through it, so the same rate always reads the same way in a points file.
std::string RateText(double rate) {
    char text[32];
    snprintf(text, sizeof text, "%g", rate);
    return text;
}

// With the defaults this gives "# debits=0.1,0.2,0.3,0.5,0.75,1,1.5,2
// methodes=arith-97,arith-53,arith-haar,binaire-97,binaire-53,binaire-haar,jpeg2000 niveaux=auto".
// PictureDone compares a points file's first line with it exactly, so changing the rates, methods
// or -n makes every picture be measured again. The folder and -j do not take part.
std::string SettingsLine() {
    std::string line = "# debits=";
    for (size_t i = 0; i < evaluation.rates.size(); i++) {
        line += (i ? "," : "") + RateText(evaluation.rates[i]);
    }
    line += " methodes=";
    for (size_t i = 0; i < evaluation.methods.size(); i++) {
        line += std::string(i ? "," : "") + kMethods[evaluation.methods[i]].name;
    }
    return line + " niveaux=" +
           (evaluation.levels > 0 ? std::to_string(evaluation.levels) : std::string("auto"));
}

namespace {

// Printed on -h or --help.
const char* const kUsage =
    "usage : evaluer [-o DOSSIER] [-j TACHES] [-r DEBITS] [-m METHODES] [-n NIVEAUX] IMAGE...\n"
    "        evaluer -p [-o DOSSIER] [-r DEBITS] [-m METHODES] [-n NIVEAUX] IMAGE...\n"
    "        evaluer -g [-o DOSSIER] [PARTIE...]\n"
    "Mesure le debit et la distorsion de chaque methode sur un ensemble d'images (PSNR, SSIM,\n"
    "temps de codage et de decodage) et les chiffres de Bjontegaard de chaque methode face a\n"
    "JPEG 2000, par image et sur l'ensemble.\n"
    "IMAGE : un fichier d'image (.png, .jpg, .jpeg, .pgm, .ppm) ou un dossier d'images.\n"
    "Options :\n"
    "  -o DOSSIER     dossier des resultats (evaluation)\n"
    "  -j TACHES      images traitees cote a cote (le nombre de processeurs)\n"
    "  -r DEBITS      debits en bits par pixel, separes par des virgules\n"
    "                 (0.1,0.2,0.3,0.5,0.75,1,1.5,2)\n"
    "  -m METHODES    methodes separees par des virgules (toutes) : arith-97, arith-53,\n"
    "                 arith-haar, binaire-97, binaire-53, binaire-haar, jpeg2000\n"
    "  -n NIVEAUX     niveaux de la transformee en ondelettes, de 1 a 12 (ceux que compresser\n"
    "                 choisit d'apres la taille de chaque image)\n"
    "  -p             l'etape par image seulement, dans ce processus, sans rassembler\n"
    "  -g             le rassemblement seulement : les resultats du DOSSIER et des dossiers\n"
    "                 PARTIE donnent les fichiers de chiffres, les courbes et la page\n"
    "  -h, --help     affiche cette aide\n";

// Prints the message and returns false, so a parser can refuse and return in one statement.
bool Refuse(const std::string& message) {
    fprintf(stderr, "evaluer : %s\n", message.c_str());
    return false;
}

// Splits on commas and keeps empty parts: "1,,2" gives "1", "", "2", and an empty text gives no
// parts at all.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        parts.push_back(part);
    }
    // std::getline yields no empty field after a final comma, so one is added here. That way
    // "1,2," is refused instead of being read as "1,2".
    if (!text.empty() && text.back() == ',') {
        parts.push_back("");
    }
    return parts;
}

// Rates above 0 and at most 64 bits a pixel, kept increasing and distinct.
bool ParseRates(const char* text) {
    std::vector<double> rates;
    for (const std::string& part : SplitCommas(text)) {
        char* end;
        // Cleared so that only an ERANGE from this strtod call is seen.
        errno = 0;
        double rate = strtod(part.c_str(), &end);
        // Refuses an empty part, trailing text such as "1x", an overflow, and anything outside (0,
        // 64]. The negated form also refuses NaN, because every comparison with NaN is false.
        if (part.empty() || *end != '\0' || errno != 0 || !(rate > 0 && rate <= 64)) {
            return Refuse("debit invalide dans -r : \"" + part +
                          "\" (bits par pixel, au-dessus de 0 et au plus 64)");
        }
        rates.push_back(rate);
    }
    // Reached only for an empty -r text, since any empty part is already refused above.
    if (rates.empty()) {
        return Refuse("-r ne donne aucun debit");
    }
    // Sorting, then dropping duplicates, keeps the rates strictly increasing: "0.5,0.2,0.5"
    // becomes 0.2,0.5. CodecPoints relies on the last rate being the highest.
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    evaluation.rates = rates;
    return true;
}

// Duplicates collapse and the order follows kMethods, not the text: "jpeg2000,arith-53,arith-53"
// gives the indices 1 and 6.
bool ParseMethods(const char* text) {
    std::vector<bool> chosen(kMethodCount, false);
    for (const std::string& part : SplitCommas(text)) {
        int m = FindMethod(part);
        if (m < 0) {
            return Refuse("methode inconnue dans -m : \"" + part + "\" (essayez evaluer --help)");
        }
        chosen[m] = true;
    }
    evaluation.methods.clear();
    for (int m = 0; m < kMethodCount; m++) {
        if (chosen[m]) {
            evaluation.methods.push_back(m);
        }
    }
    // Reached only for an empty -m text, since any empty part fails FindMethod.
    if (evaluation.methods.empty()) {
        return Refuse("-m ne donne aucune methode");
    }
    return true;
}

} // namespace

// The rates and methods are reset to their defaults on every call. The other fields start from
// whatever evaluation already holds, and the pictures are appended to the inputs.
OptionsOutcome ParseOptions(int argc, char** argv) {
    static const option kLong[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    evaluation.rates = {0.1, 0.2, 0.3, 0.5, 0.75, 1, 1.5, 2};
    evaluation.methods.clear();
    for (int m = 0; m < kMethodCount; m++) {
        evaluation.methods.push_back(m);
    }
    // opterr = 0 silences getopt's own messages. The leading ':' in the option string makes a
    // missing argument return ':' instead of '?'. Both land in default, where ReportRefusedOption
    // does the reporting.
    opterr = 0;
    int letter;
    while ((letter = getopt_long(argc, argv, ":o:j:r:m:n:pgh", kLong, nullptr)) != -1) {
        switch (letter) {
        case 'o':
            if (*optarg == '\0') {
                Refuse("-o demande un nom de dossier");
                return OptionsError;
            }
            evaluation.folder = optarg;
            break;
        case 'j':
            // ParseCount checks the number itself; only the upper bound, kMaxChildren, is added
            // here.
            if (!ParseCount("evaluer", optarg, 'j', &evaluation.jobs)) {
                return OptionsError;
            }
            if (evaluation.jobs > kMaxChildren) {
                Refuse("valeur de -j invalide : \"" + std::string(optarg) + "\" (de 1 a " +
                       std::to_string(kMaxChildren) + ")");
                return OptionsError;
            }
            break;
        case 'r':
            if (!ParseRates(optarg)) {
                return OptionsError;
            }
            break;
        case 'm':
            if (!ParseMethods(optarg)) {
                return OptionsError;
            }
            break;
        case 'n':
            if (!ParseCount("evaluer", optarg, 'n', &evaluation.levels)) {
                return OptionsError;
            }
            // The lower bound is left to ParseCount. A levels value of 0 means "auto" in
            // SettingsLine and MakePoints.
            if (evaluation.levels > 12) {
                Refuse("valeur de -n invalide : \"" + std::string(optarg) + "\" (de 1 a 12)");
                return OptionsError;
            }
            break;
        case 'p':
        case 'g':
            // Repeating the same flag is accepted. Mixing the two is refused: after -p the mode is
            // ModePicture, so a later -g matches neither ModeWhole nor ModeGather.
            if (evaluation.mode != ModeWhole &&
                evaluation.mode != (letter == 'p' ? ModePicture : ModeGather)) {
                Refuse("-p et -g s'excluent");
                return OptionsError;
            }
            evaluation.mode = letter == 'p' ? ModePicture : ModeGather;
            break;
        // Help ends parsing where it appears. Options after it, and the pictures, are not checked.
        case 'h':
            fputs(kUsage, stdout);
            return OptionsHelp;
        default:
            ReportRefusedOption("evaluer", letter, argv);
            return OptionsError;
        }
    }
    // getopt_long permutes the arguments, so pictures may come before options. optind then marks
    // the first non-option argument.
    for (int i = optind; i < argc; i++) {
        evaluation.inputs.push_back(argv[i]);
    }
    // Only gathering may run without arguments, since its PARTIE folders are optional.
    if (evaluation.mode != ModeGather && evaluation.inputs.empty()) {
        fprintf(stderr, "evaluer : il faut au moins une IMAGE\n"
                        "essayez evaluer --help\n");
        return OptionsError;
    }
    return OptionsRun;
}
