// qualite's command line: -c, -l, -t, -h or --help, then the reference and the result.
#include <cstdio>
#include <getopt.h>

#include "command_line.h"
#include "qualite.h"

// Filled by ParseOptions and read afterwards by main and by RunLoad on both loading threads;
// columns and lines stay 0 when -c or -l is not given.
QualitySettings settings;

namespace {

// Printed on standard output for -h or --help, never on an error.
const char* const kUsage =
    "usage : qualite [-c COLONNES] [-l LIGNES] [-t] REFERENCE RESULTAT\n"
    "Mesure l'ecart entre une image et son original : echantillons, erreur quadratique\n"
    "moyenne (eqm), PSNR en dB, plus grand ecart absolu, par canal et pour tous les canaux\n"
    "ensemble, et SSIM sur la luminance.\n"
    "REFERENCE et RESULTAT, de meme taille :\n"
    "  FICHIER.png, FICHIER.jpg ou .jpeg, FICHIER.pgm, FICHIER.ppm  (d'apres l'extension)\n"
    "  gris:FICHIER   octets gris, ligne apres ligne\n"
    "  plans:BASE     les plans BASEr.ima, BASEv.ima, BASEb.ima\n"
    "  index:BASE     l'image d'index BASEs.ima et sa palette BASE.lut\n"
    "Options :\n"
    "  -c COLONNES    colonnes des sources brutes (obligatoire pour gris:, plans:, index:)\n"
    "  -l LIGNES      lignes des sources brutes (facultatif : doit s'accorder a leur taille)\n"
    "  -t             deux lignes separees par des tabulations, pour les scripts\n"
    "  -h, --help     affiche cette aide\n";

} // namespace

// Stops at the first refused or badly formed option, so no later argument is looked at; help wins
// over the operands, so "-h" alone succeeds with no REFERENCE or RESULTAT.
OptionsOutcome ParseOptions(int argc, char** argv) {
    static const option kLong[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // With opterr at 0 and the leading ':' in the option string, getopt_long prints nothing itself
    // and returns '?' for an unknown option or ':' for a missing value, both of which reach the
    // default case.
    opterr = 0;
    int letter;
    while ((letter = getopt_long(argc, argv, ":c:l:th", kLong, nullptr)) != -1) {
        switch (letter) {
        case 'c':
            if (!ParseCount("qualite", optarg, 'c', &settings.columns)) {
                return OptionsError;
            }
            break;
        case 'l':
            if (!ParseCount("qualite", optarg, 'l', &settings.lines)) {
                return OptionsError;
            }
            break;
        case 't':
            settings.tabSeparated = true;
            break;
        case 'h':
            fputs(kUsage, stdout);
            return OptionsHelp;
        default:
            // Both '?' and ':' come here, and ReportRefusedOption gets argv to name the option.
            ReportRefusedOption("qualite", letter, argv);
            return OptionsError;
        }
    }
    // Exactly two operands: one or three are refused alike, with the hint to ask for help.
    if (argc - optind != 2) {
        fprintf(stderr, "qualite : il faut une REFERENCE et un RESULTAT\n"
                        "essayez qualite --help\n");
        return OptionsError;
    }
    settings.reference = argv[optind];
    settings.result = argv[optind + 1];
    return OptionsRun;
}
