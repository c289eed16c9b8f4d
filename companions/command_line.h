// The command-line steps that convertir and qualite share; every message opens with the program.
#pragma once

// Reads the value of -`option` as a whole number from 1 to LONG_MAX; false after printing
// "PROGRAM : valeur de -X invalide : "TEXT" (entier de 1 a LONG_MAX)".
bool ParseCount(const char* program, const char* text, char option, long* value);

// Reads the value of -`option` as a positive, finite decimal number; false after printing
// "PROGRAM : valeur de -X invalide : "TEXT" (nombre positif)".
bool ParsePositive(const char* program, const char* text, char option, double* value);

// Reports an option that getopt_long (with a leading ':' in its letters) refused: `letter` ':'
// for a missing value, anything else for an unknown option, named by its letter or, for an
// unknown long option, by its whole word, followed by the pointer to the help.
void ReportRefusedOption(const char* program, int letter, char** argv);
