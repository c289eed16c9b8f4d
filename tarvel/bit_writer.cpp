// Bit stream writer: packs the bits into "fbin.dat", first bit in the low bit of each byte,
// and hands control to the budget stop at the bit that reaches the budget; a signal that ends
// the run removes the stream.
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "tarvel.h"

int32_t longueur;
FILE* bitFile;
uint8_t pendingByte;
int32_t pendingBits;
int32_t bitCount;

static const char bitFileName[] = "fbin.dat";

// Set once this run has made fbin.dat as a regular file: a signal that ends the run removes it.
static volatile sig_atomic_t bitFileMade = 0;

// The signals that end a run from outside: a stream they cut short would look like a complete
// one, and the reconstruction of a run cut short has no use for one either.
static const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls; then the signal ends the process as it would have.
static void RemoveBitFileAndRaise(int signalNumber) {
    if (bitFileMade) {
        unlink(bitFileName);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Opens fbin.dat with the ending signals held back, so that none can fall between the making of
// the file and the note that it is to be removed.
static FILE* OpenBitFile() {
    struct sigaction action = {};
    action.sa_handler = RemoveBitFileAndRaise;
    sigset_t held, former;
    sigemptyset(&held);
    for (int signalNumber : endingSignals) {
        sigaddset(&held, signalNumber);
    }
    action.sa_mask = held;
    for (int signalNumber : endingSignals) {
        struct sigaction current;
        sigaction(signalNumber, nullptr, &current);
        if (current.sa_handler != SIG_IGN) { // an ignored signal stays ignored
            sigaction(signalNumber, &action, nullptr);
        }
    }
    // Opening a missing name or a regular file never waits; a pipe may wait for a reader, and
    // must not wait deaf to Ctrl-C (it is never removed anyway).
    struct stat status;
    bool waitFree = stat(bitFileName, &status) != 0 || S_ISREG(status.st_mode);
    if (waitFree) {
        sigprocmask(SIG_BLOCK, &held, &former);
    }
    FILE* file = fopen(bitFileName, "wb");
    if (!waitFree) {
        sigprocmask(SIG_BLOCK, &held, &former);
    }
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        bitFileMade = 1;
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
    return file;
}

// A stream that failed to be written is not left behind looking like a whole one: the file is
// removed when it is a regular file (a device or a pipe is left alone).
[[noreturn]] static void FailBitFileWrite() {
    if (bitFile != nullptr) {
        fclose(bitFile);
        bitFile = nullptr;
    }
    struct stat status;
    if (stat(bitFileName, &status) == 0 && S_ISREG(status.st_mode)) {
        remove(bitFileName);
    }
    Fail("erreur ecriture fbin.dat\n");
}

void RefuseBitFileOnInput() {
    struct stat input, output;
    if (fstat(STDIN_FILENO, &input) == 0 && stat(bitFileName, &output) == 0 &&
        input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        Fail("fichier de sortie identique au fichier d'entree\n");
    }
}

void WriteBit(uint8_t bit) {
    if (bitFile == nullptr) {
        bitFile = OpenBitFile();
        if (bitFile == nullptr) {
            Fail("erreur ouverture fbin.dat\n");
        }
    }
    bitCount++;
    if (bit != 0) {
        pendingByte |= static_cast<uint8_t>(1u << pendingBits);
    }
    pendingBits++;
    if (pendingBits == 8) {
        pendingBits = 0;
        if (putc(pendingByte, bitFile) == EOF) {
            FailBitFileWrite();
        }
        pendingByte = 0;
    }
    // The bits of an incomplete last byte are never written.
    if (bitCount >= longueur) {
        longjmp(budgetJump, 1);
    }
}

void CloseBitFile() {
    if (fclose(bitFile) != 0) {
        bitFile = nullptr;
        FailBitFileWrite();
    }
    bitFile = nullptr;
}
