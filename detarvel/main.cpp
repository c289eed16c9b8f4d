// Driver of detarvel: arguments, geometry and stream checks, decoding until the bits run out,
// report, reconstruction on standard output.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <sys/stat.h>

#include "detarvel.h"

int32_t firstPlane;
int32_t bitLimit = INT32_MAX;
bool bitLimitGiven;

namespace {

const char usage[] =
    "usage : detarvel <LIG> <COL> <EXPOS> <n> [bits] < fbin.dat > reconstruction\n";

// The planes the coder can start with: the largest finite float is below 2^128, the smallest
// positive one is 2^-149.
const int32_t highestPlane = 127;
const int32_t lowestPlane = -149;

// A whole decimal integer within [low, high], or a message naming the argument and an end.
int32_t Argument(const char* text, const char* name, int64_t low, int64_t high) {
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) {
        fprintf(stderr, "%s n'est pas un entier : %s\n", name, text);
        exit(1);
    }
    if (value < low || value > high) {
        fprintf(stderr, "%s hors limites (%lld a %lld) : %s\n", name, static_cast<long long>(low),
                static_cast<long long>(high), text);
        exit(1);
    }
    return static_cast<int32_t>(value);
}

void ReadArguments(int argc, char** argv) {
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    opterr = 0;
    // Options end at the first operand ("+") or at a negative number, which is an operand too.
    while (optind < argc &&
           !(argv[optind][0] == '-' && isdigit(static_cast<unsigned char>(argv[optind][1])))) {
        int option = getopt_long(argc, argv, "+h", longOptions, nullptr);
        if (option == -1) {
            break;
        }
        if (option == 'h') {
            fputs(usage, stdout);
            exit(0);
        }
        if (optopt != 0) {
            fprintf(stderr, "option inconnue : -%c\n", optopt);
        } else {
            fprintf(stderr, "option inconnue : %s\n", argv[optind - 1]);
        }
        fputs(usage, stderr);
        exit(1);
    }
    int operands = argc - optind;
    if (operands != 4 && operands != 5) {
        fputs(usage, stderr);
        exit(1);
    }
    char** operand = argv + optind;
    // The geometry is read as the coder reads it and refused with its messages; any int32 may
    // get that far.
    LIG = Argument(operand[0], "LIG", INT32_MIN, INT32_MAX);
    COL = Argument(operand[1], "COL", INT32_MIN, INT32_MAX);
    EXPOS = Argument(operand[2], "EXPOS", INT32_MIN, INT32_MAX);
    firstPlane = Argument(operand[3], "n", lowestPlane, highestPlane);
    if (operands == 5) {
        bitLimit = Argument(operand[4], "bits", 0, INT32_MAX);
        bitLimitGiven = true;
    }
    const char* problem = GeometryProblem();
    if (problem != nullptr) {
        Fail(problem);
    }
}

// A reconstruction written over its own stream would destroy the stream as it is read.
void RefuseOutputOverInput() {
    struct stat input;
    struct stat output;
    if (fstat(fileno(stdin), &input) == 0 && fstat(fileno(stdout), &output) == 0 &&
        S_ISREG(output.st_mode) && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        Fail("fichier de sortie identique au fichier d'entree\n");
    }
}

// The lists and the reconstruction are as the last bit read left them: the report has the
// coder's words for the same bits.
void StreamEnd() {
    fprintf(stderr, "\nnombre de bits : %d\n", bitCount);
    fprintf(stderr, "LSP : %d %d\n", liveCounts[LSP], listLengths[LSP]);
    fprintf(stderr, "LIP : %d %d\n", liveCounts[LIP], listLengths[LIP]);
    fprintf(stderr, "LIS : %d %d\n", liveCounts[LIS], listLengths[LIS]);
    WriteReconstruction();
}

} // namespace

void Fail(const char* message) {
    fputs(message, stderr);
    exit(1);
}

int main(int argc, char** argv) {
    ReadArguments(argc, argv);
    RefuseOutputOverInput();
    CheckStreamSize();
    InitStore();
    // The decoding has no end of its own: the bit reader jumps back here after the last bit.
    // All the state the end reads is process-wide, none of it lives in this frame.
    if (setjmp(streamEnd) != 0) {
        StreamEnd();
        return 0;
    }
    DecodeSpiht();
}
