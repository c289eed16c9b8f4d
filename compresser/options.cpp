// compresser's command line: the stop (a rate, a size or a quality), the filter, the levels,
// the mode, the columns of a raw source, then the source and the file.
#include <cstdio>
#include <cstdlib>
#include <getopt.h>

#include "command_line.h"
#include "compresser.h"

// ParseOptions writes each option into this object as soon as it is read, so after OptionsError it
// can hold part of a command line.
CompressionSettings settings;

namespace {

const char usageText[] =
    "usage : compresser [-r BPP | -t OCTETS | -q DB] [-f 97|53|haar] [-n NIVEAUX] [-b]\n"
    "                   [-c COLONNES] SOURCE FICHIER\n"
    "  code l'image SOURCE (PNG, JPEG, PGM/PPM, gris:FICHIER ou plans:BASE avec -c) dans\n"
    "  FICHIER, un flot imbrique dont tout debut se decode (decompresser)\n"
    "  -r debit du fichier entier, en-tete compris, en bits par pixel\n"
    "  -t taille du fichier entier en octets\n"
    "  -q s'arrete des que le PSNR de l'image decodee atteint DB\n"
    "     (sans -r, -t ni -q : jusqu'a 50 dB, ou jusqu'au dernier plan)\n"
    "  -f filtre (97 par defaut), -n niveaux (par defaut selon la taille : jusqu'a 6, tant\n"
    "     que la bande basse garde 8 lignes et colonnes et que le bloc code ne depasse pas\n"
    "     l'image de plus de 6 %)\n"
    "  -b mode binaire : les decisions en bits bruts, sans codage arithmetique\n"
    "  -c colonnes d'une source brute\n";

// Refuse always returns false, so it can end a || chain or be assigned to ok in one expression, as
// ParseFilter and the -n case do.
bool Refuse(const std::string& text) {
    fprintf(stderr, "compresser : %s\n", text.c_str());
    return false;
}

// This is true when FilterFromText accepts the text; otherwise the message naming the three
// accepted filters is printed and false comes back through Refuse.
bool ParseFilter(const char* text, Filter* filter) {
    return FilterFromText(text, filter) ||
           Refuse(std::string("filtre inconnu : \"") + text + "\" (97, 53 ou haar)");
}

} // namespace

OptionsOutcome ParseOptions(int argc, char** argv) {
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    // With opterr at 0, getopt_long prints nothing itself. The leading ':' in the option string
    // makes a missing argument return ':' instead of '?', and both reach the default case, where
    // ReportRefusedOption speaks.
    opterr = 0;
    // Every -r, -t or -q adds one, repeats included, so "-r 1 -r 2" is refused as surely as "-r 1
    // -q 40".
    int stops = 0;
    int letter;
    while ((letter = getopt_long(argc, argv, ":r:t:q:f:n:bc:h", longOptions, nullptr)) != -1) {
        bool ok = true;
        long count = 0;
        switch (letter) {
        case 'h':
            fputs(usageText, stdout);
            return OptionsHelp;
        case 'r':
            ok = ParsePositive("compresser", optarg, 'r', &settings.rate);
            stops++;
            break;
        case 't':
            ok = ParseCount("compresser", optarg, 't', &count);
            settings.bytes = count;
            stops++;
            break;
        case 'q':
            ok = ParsePositive("compresser", optarg, 'q', &settings.quality);
            stops++;
            break;
        case 'f':
            ok = ParseFilter(optarg, &settings.filter);
            break;
        case 'n':
            ok = ParseCount("compresser", optarg, 'n', &count);
            // Only the upper bound is checked here; for example "-n 13" is refused, while any
            // lower bound is left to ParseCount.
            if (ok && count > 12) {
                ok = Refuse(std::string("valeur de -n invalide : \"") + optarg +
                            "\" (entier de 1 a 12)");
            }
            settings.levels = static_cast<int>(count);
            break;
        case 'b':
            settings.binary = true;
            break;
        case 'c':
            ok = ParseCount("compresser", optarg, 'c', &settings.columns);
            break;
        default:
            ReportRefusedOption("compresser", letter, argv);
            return OptionsError;
        }
        // The first refused option ends parsing, and the options after it are never read.
        if (!ok) {
            return OptionsError;
        }
    }
    // This is checked after the loop, so the order of -r, -t and -q on the line does not matter.
    if (stops > 1) {
        Refuse("-r, -t et -q s'excluent : n'en donnez qu'une");
        return OptionsError;
    }
    // Exactly two operands must remain. With GNU getopt's default permutation, they may also stand
    // before or between the options.
    if (argc - optind != 2) {
        fprintf(stderr, "compresser : il faut une SOURCE et un FICHIER\n%s", usageText);
        return OptionsError;
    }
    // Once getopt_long has returned -1, optind is the index of the first operand.
    settings.source = argv[optind];
    settings.file = argv[optind + 1];
    return OptionsRun;
}
