// Fuzz target: the number parsers of the command lines. The input, cut at its NUL bytes, is a
// command line: tripal's options read as tripal reads them, and every argument as the
// companions read a count; each result is checked against the plain arithmetic of its text.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "tripal.h"

namespace {

void Require(bool condition, const char* what, const std::string& text) {
    if (!condition) {
        fprintf(stderr, "broken promise: %s for \"%s\"\n", what, text.c_str());
        abort();
    }
}

// tripal's number: blanks, a sign, digits, the magnitude held at the 32-bit bound.
int64_t ExpectedDecimal(const char* text) {
    while (isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        text++;
    }
    int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); text++) {
        magnitude = std::min(limit, magnitude * 10 + (*text - '0'));
    }
    return negative ? -magnitude : magnitude;
}

// The companions' count: the whole text is one decimal number from 1 to LONG_MAX (strtol
// allows leading blanks and a sign).
bool IsCount(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) {
        i++;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    size_t digits = i;
    __int128 value = 0;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); i++) {
        value = value * 10 + (text[i] - '0');
        if (value > LONG_MAX) {
            value = static_cast<__int128>(LONG_MAX) + 1;
        }
    }
    if (i == digits || i != text.size()) {
        return false;
    }
    return !negative && value >= 1 && value <= LONG_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1, "tripal");
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);

    SetDefaults();
    ReadOptions(static_cast<int>(arguments.size()), argv.data());
    int64_t columns = 512, lines = 512;
    for (const std::string& argument : arguments) {
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] == 'c') {
            columns = ExpectedDecimal(argument.c_str() + 2);
        } else if (argument.size() >= 2 && argument[0] == '-' && argument[1] == 'l') {
            lines = ExpectedDecimal(argument.c_str() + 2);
        }
    }
    Require(columnCount == columns, "tripal's -c", arguments.back());
    Require(lineCount == lines, "tripal's -l", arguments.back());

    for (const std::string& argument : arguments) {
        long value = 0;
        // The refusal is printed; the fuzzer's output is closed to it when it runs long.
        bool ok = ParseCount("fuzz", argument.c_str(), 'n', &value);
        Require(ok == IsCount(argument), "a count accepted exactly when it is one", argument);
        Require(!ok || value == strtol(argument.c_str(), nullptr, 10), "the count's value",
                argument);
    }
    return 0;
}
