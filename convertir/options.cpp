// convertir's command line: -c, -l, -h or --help, then the source and the destination.
#include <cstdio>
#include <getopt.h>

#include "command_line.h"
#include "convertir.h"

// These are the settings declared in convertir.h; columns and lines stay 0 unless -c or -l is
// given.
ConvertSettings settings;

namespace {

const char* const kUsage =
    "usage : convertir [-c COLONNES] [-l LIGNES] SOURCE DESTINATION\n"
    "Convertit une image entre les fichiers d'image et les fichiers bruts de la boite a outils.\n"
    "SOURCE et DESTINATION :\n"
    "  FICHIER.png, FICHIER.jpg ou .jpeg, FICHIER.pgm, FICHIER.ppm  (d'apres l'extension)\n"
    "  gris:FICHIER   octets gris, ligne apres ligne\n"
    "  plans:BASE     les plans BASEr.ima, BASEv.ima, BASEb.ima\n"
    "  index:BASE     l'image d'index BASEs.ima et sa palette BASE.lut (source seulement)\n"
    "Options :\n"
    "  -c COLONNES    colonnes d'une source brute (obligatoire pour gris:, plans:, index:)\n"
    "  -l LIGNES      lignes d'une source brute (facultatif : doit s'accorder a sa taille)\n"
    "  -h, --help     affiche cette aide\n"
    "Affiche sur la sortie d'erreur la taille ecrite : colonnes=C lignes=L\n";

} // namespace

OptionsOutcome ParseOptions(int argc, char** argv) {
    // --help maps to 'h', so it behaves exactly like -h.
    static const option kLong[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // Silenced getopt messages and the leading ':' send both an unknown option ('?') and a missing
    // argument (':') to the default case for one report.
    opterr = 0;
    int letter;
    // A repeated -c or -l overwrites the earlier value, so the last one given wins.
    while ((letter = getopt_long(argc, argv, ":c:l:h", kLong, nullptr)) != -1) {
        switch (letter) {
        case 'c':
            // The first value ParseCount refuses ends parsing with OptionsError; ParseCount is
            // expected to have printed the message.
            if (!ParseCount("convertir", optarg, 'c', &settings.columns)) {
                return OptionsError;
            }
            break;
        case 'l':
            if (!ParseCount("convertir", optarg, 'l', &settings.lines)) {
                return OptionsError;
            }
            break;
        case 'h':
            fputs(kUsage, stdout);
            return OptionsHelp;
        default:
            ReportRefusedOption("convertir", letter, argv);
            return OptionsError;
        }
    }
    // For example, "convertir a.png" leaves one operand and is refused here, after every option
    // has been accepted.
    if (argc - optind != 2) {
        fprintf(stderr, "convertir : il faut une SOURCE et une DESTINATION\n"
                        "essayez convertir --help\n");
        return OptionsError;
    }
    // The operands are copied into strings in order: the source, then the destination.
    settings.source = argv[optind];
    settings.destination = argv[optind + 1];
    return OptionsRun;
}
