// The command-line steps that convertir and qualite share: counts and refused options.
#include "command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>

bool ParseCount(const char* program, const char* text, char option, long* value) {
    char* end;
    // Cleared so that ERANGE means this call overflowed.
    errno = 0;
    long parsed = strtol(text, &end, 10);
    // "0", "-3", "5x", "" and any value beyond LONG_MAX are refused; "12" gives 12.
    if (end == text || *end != '\0' || errno != 0 || parsed < 1) {
        fprintf(stderr, "%s : valeur de -%c invalide : \"%s\" (entier de 1 a %ld)\n", program,
                option, text, LONG_MAX);
        return false;
    }
    *value = parsed;
    return true;
}

bool ParsePositive(const char* program, const char* text, char option, double* value) {
    char* end;
    errno = 0;
    double parsed = strtod(text, &end);
    // isfinite refuses "inf" and "nan", which strtod accepts, and the last test refuses zero and
    // negatives.
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(parsed) || parsed <= 0) {
        fprintf(stderr, "%s : valeur de -%c invalide : \"%s\" (nombre positif)\n", program,
                option, text);
        return false;
    }
    *value = parsed;
    return true;
}

void ReportRefusedOption(const char* program, int letter, char** argv) {
    // ':' comes back only with a leading ':' in the getopt letters: the option is known but its
    // value is missing.
    if (letter == ':') {
        fprintf(stderr, "%s : l'option -%c demande une valeur\n", program, optopt);
        return;
    }
    // optopt is 0 for an unknown long option, whose whole word is the argument getopt just passed,
    // at optind - 1.
    if (optopt != 0) {
        fprintf(stderr, "%s : option inconnue : -%c\n", program, optopt);
    } else {
        fprintf(stderr, "%s : option inconnue : %s\n", program, argv[optind - 1]);
    }
    fprintf(stderr, "essayez %s --help\n", program);
}
