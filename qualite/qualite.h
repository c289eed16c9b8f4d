// qualite's settings, read from its command line, and the figures it computes.
#pragma once

#include <string>

#include "figures.h"

struct QualitySettings {
    long columns = 0;          // -c: columns of a raw source (0: not given)
    long lines = 0;            // -l: lines of a raw source (0: taken from its size)
    bool tabSeparated = false; // -t: the two tab-separated lines, not the table
    std::string reference;
    std::string result;
};

extern QualitySettings settings;

enum OptionsOutcome { OptionsRun, OptionsHelp, OptionsError };

OptionsOutcome ParseOptions(int argc, char** argv);

// Prints the figures: the table for people, or with -t the two lines for scripts.
void PrintTable(const QualityFigures& figures);
void PrintScriptLines(const QualityFigures& figures);
