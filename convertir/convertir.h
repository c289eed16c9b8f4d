// convertir's settings, read from its command line.
#pragma once

#include <string>

struct ConvertSettings {
    long columns = 0; // -c: columns of a raw source (0: not given)
    long lines = 0;   // -l: lines of a raw source (0: taken from its size)
    std::string source;
    std::string destination;
};

extern ConvertSettings settings;

// What ParseOptions decided: go on, stop with status 0 (the help was printed), or stop with
// status 1 (the message was printed).
enum OptionsOutcome { OptionsRun, OptionsHelp, OptionsError };

OptionsOutcome ParseOptions(int argc, char** argv);
