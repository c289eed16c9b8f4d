// apercu's command line: the command, then -c, -t, -L, -x, -y, -h or --help, then the names.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "apercu.h"
#include "command_line.h"

// Filled by ParseOptions over its defaults, then read by every step of main.cpp. There is one
// instance for the run.
ApercuSettings settings;

namespace {

// Printed on standard output for -h or --help, either as the first word or after the command.
const char* const kUsage =
    "usage : apercu detail [-c COLONNES] [-t COTE] IMAGE\n"
    "        apercu vues [-c COLONNES] [-L LARGEUR] [-x X] [-y Y] [-t COTE] IMAGE PLEINE "
    "REDUITE DETAIL\n"
    "        apercu histogramme [-c COLONNES] ORIGINAL RESULTAT FICHIER\n"
    "Apercus d'une image pour le rapport de demonstration.\n"
    "  detail       affiche \"X=.. Y=..\" : le coin du carre de COTE pixels le plus detaille\n"
    "  vues         ecrit PLEINE, l'image entiere (en PNG rapide), REDUITE, l'image reduite d'un\n"
    "               facteur entier a au plus LARGEUR colonnes, et DETAIL, le carre de COTE\n"
    "               pixels au coin X, Y, en pleine taille\n"
    "  histogramme  ecrit dans FICHIER une ligne \"original<TAB>resultat<TAB>nombre\" par\n"
    "               paire de niveaux de gris presente au meme pixel\n"
    "Les images sont nommees comme pour convertir (FICHIER.png, gris:FICHIER, plans:BASE...).\n"
    "Options :\n"
    "  -c COLONNES  colonnes d'une image brute (obligatoire pour gris:, plans:, index:)\n"
    "  -t COTE      cote du carre (256)\n"
    "  -L LARGEUR   largeur maximale de l'image reduite (720)\n"
    "  -x X, -y Y   coin du carre, a partir de 0 (0)\n"
    "  -h, --help   affiche cette aide\n";

// A corner coordinate: a whole number from 0.
bool ParseCoordinate(const char* text, char option, long* value) {
    char* end;
    errno = 0;
    // errno is cleared so that ERANGE from strtol, for a value beyond LONG_MAX, is not confused
    // with an earlier error.
    long parsed = strtol(text, &end, 10);
    // Refuses empty text, trailing characters, overflow and negatives. Zero is allowed, unlike in
    // ParseCount, because a corner may be the first column or line. For example, "12a" leaves end
    // at 'a' and is refused.
    if (end == text || *end != '\0' || errno != 0 || parsed < 0) {
        fprintf(stderr, "apercu : valeur de -%c invalide : \"%s\" (entier de 0 a %ld)\n", option,
                text, LONG_MAX);
        return false;
    }
    *value = parsed;
    return true;
}

// The options each command takes, and how many names.
struct CommandForm {
    const char* word;
    ApercuCommand command;
    // The option letters this command accepts, checked against each letter getopt_long returns.
    const char* letters;
    // The exact number of names that must follow the options.
    int names;
};
const CommandForm kForms[] = {{"detail", CommandDetail, "ct", 1},
                              {"vues", CommandViews, "ctLxy", 4},
                              {"histogramme", CommandHistogram, "c", 3}};

} // namespace

OptionsOutcome ParseOptions(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(kUsage, stdout);
        return OptionsHelp;
    }
    const CommandForm* form = nullptr;
    for (const CommandForm& candidate : kForms) {
        // argv[1] must equal a command word exactly; a prefix is not accepted.
        if (argc >= 2 && strcmp(argv[1], candidate.word) == 0) {
            form = &candidate;
        }
    }
    if (form == nullptr) {
        fprintf(stderr, "apercu : il faut une commande : detail, vues ou histogramme\n"
                        "essayez apercu --help\n");
        return OptionsError;
    }
    settings.command = form->command;
    static const option kLong[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // opterr 0 silences getopt's own messages, so ReportRefusedOption is the only one that reports
    // refused options.
    opterr = 0;
    // The scan starts after the command word at argv[1].
    optind = 2;
    int letter;
    // The leading ':' makes a missing value return ':' instead of '?', so the two cases get
    // different messages. All five letters are listed for every command, and the form check below
    // refuses those the command does not take.
    while ((letter = getopt_long(argc, argv, ":c:t:L:x:y:h", kLong, nullptr)) != -1) {
        // 'h', ':' and '?' pass this check: help is valid for every command, and the two refusals
        // go to the default case.
        if (letter != 'h' && letter != ':' && letter != '?' && !strchr(form->letters, letter)) {
            fprintf(stderr, "apercu : la commande %s ne prend pas l'option -%c\n", form->word,
                    letter);
            return OptionsError;
        }
        bool ok = true;
        switch (letter) {
        case 'c':
            ok = ParseCount("apercu", optarg, 'c', &settings.columns);
            break;
        case 't':
            ok = ParseCount("apercu", optarg, 't', &settings.side);
            break;
        case 'L':
            ok = ParseCount("apercu", optarg, 'L', &settings.largest);
            break;
        case 'x':
            ok = ParseCoordinate(optarg, 'x', &settings.x);
            break;
        case 'y':
            ok = ParseCoordinate(optarg, 'y', &settings.y);
            break;
        case 'h':
            fputs(kUsage, stdout);
            return OptionsHelp;
        default:
            ReportRefusedOption("apercu", letter, argv);
            return OptionsError;
        }
        if (!ok) {
            return OptionsError;
        }
    }
    // After the scan, optind is the first name. For example, "apercu vues -t 128 a.png b.png c.png
    // d.png" leaves exactly 4 names.
    if (argc - optind != form->names) {
        fprintf(stderr, "apercu : la commande %s demande %d nom%s\nessayez apercu --help\n",
                form->word, form->names, form->names > 1 ? "s" : "");
        return OptionsError;
    }
    // Names keep their order, images first and outputs last, because the commands index them by
    // position.
    settings.names.assign(argv + optind, argv + argc);
    return OptionsRun;
}
