// compresser's settings, read from its command line.
#pragma once

#include <string>

#include "codec.h"

struct CompressionSettings {
    double rate = 0;         // -r: bits per pixel of the whole file (0: not given)
    long long bytes = 0;     // -t: size of the whole file in bytes (0: not given)
    double quality = 0;      // -q: PSNR to reach in dB (0: not given)
    Filter filter = Filter97;
    int levels = 0;          // -n (0: the default for the size)
    bool binary = false;     // -b
    long columns = 0;        // -c: columns of a raw source
    std::string source;
    std::string file;
};

extern CompressionSettings settings;

enum OptionsOutcome { OptionsRun, OptionsHelp, OptionsError };

OptionsOutcome ParseOptions(int argc, char** argv);
