// Driver of tarvel: arguments, geometry checks, coding until the budget stop, report,
// reconstruction on standard output.
#include <cctype>
#include <csetjmp>
#include <cstdlib>

#include "platform.h"
#include "strips.h"
#include "tarvel.h"

namespace {

// Leading blanks, one optional sign, then digits up to the first other character; no digit
// gives 0. A value beyond 32 bits is held at the nearest bound rather than wrapped, so that
// a mistyped size cannot turn into a small valid one.
int32_t DecimalValue(const char* text) {
    while (isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        text++;
    }
    int64_t value = 0;
    const int64_t bound = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    while (isdigit(static_cast<unsigned char>(*text))) {
        value = value * 10 + (*text - '0');
        if (value > bound) {
            value = bound;
        }
        text++;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Everything is as the last bit left it, whatever pass it fell in.
void BudgetStop() {
    fprintf(stderr, "\nnombre de bits : %d\n", bitCount);
    fprintf(stderr, "LSP : %d %d\n", liveCounts[LSP], listLengths[LSP]);
    fprintf(stderr, "LIP : %d %d\n", liveCounts[LIP], listLengths[LIP]);
    fprintf(stderr, "LIS : %d %d\n", liveCounts[LIS], listLengths[LIS]);
    CloseBitFile();
    WriteReconstruction();
}

} // namespace

// The coefficients may be the input's own pages, which are only read: the image is laid out a
// strip at a time from the LSP, sorted by strip in the room of the LIP and the LIS, which are
// done with and each as long as the LSP can be, and laid out in the room of the fractions,
// done with too, unless Init found it too short.
void WriteReconstruction() {
    SetBinaryMode(stdout);
    float* room = strip != nullptr ? strip : reinterpret_cast<float*>(mantissas);
    if (!WritePointImage(stdout, lists[LSP], reconstruction, listEnds[LSP], lists[LIP],
                         reinterpret_cast<float*>(lists[LIS]), stripMarks, room) ||
        fflush(stdout) != 0) {
        Fail("erreur ecriture sortie\n");
    }
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fputs("usage : tarvel <LIG> <COL> <EXPOS> <longueur>\n", stderr);
        fputs("< fichier entree > fichier sortie", stderr);
        return 1;
    }
    LIG = DecimalValue(argv[1]);
    COL = DecimalValue(argv[2]);
    EXPOS = DecimalValue(argv[3]);
    longueur = DecimalValue(argv[4]);
    const char* problem = GeometryProblem();
    if (problem != nullptr) {
        Fail(problem);
    }
    RefuseBitFileOnInput();
    RefuseOutputOnInput();

    // The coding has no end of its own: the bit writer jumps back here at the budget. All the
    // state the stop reads is process-wide, none of it lives in this frame.
    if (setjmp(budgetJump) != 0) {
        BudgetStop();
        return 0;
    }
    Init();
    CodeSpiht();
}
