// The files a signal that ends the run removes: the table of their names, the handler, and the
// open that enters a file in the table with no gap a signal could fall in.
#include "ending_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A run has at most a few outputs at a time: a plane set and its palette, a stream, or the
// three pictures of apercu vues, three files each at most.
constexpr int maxRemovables = 9;
// Copies of the names, made before their files were opened and kept until forgotten: a signal
// during exit must still find them, after static objects are gone.
char* removableNames[maxRemovables];
volatile sig_atomic_t removableCount = 0;

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool endingSignalsCaught = false;

void EndingSignalSet(sigset_t* set) {
    sigemptyset(set);
    for (int signalNumber : endingSignals) {
        sigaddset(set, signalNumber);
    }
}

// Only async-signal-safe calls: nothing is built here.
void RemoveAndRaise(int signalNumber) {
    for (int i = 0; i < removableCount; i++) {
        unlink(removableNames[i]);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Opening a missing name or a regular file never waits; a pipe, a terminal or a device may.
bool OpenCannotWait(const char* name) {
    struct stat status;
    return stat(name, &status) != 0 || S_ISREG(status.st_mode);
}

} // namespace

void CatchEndingSignals() {
    if (endingSignalsCaught) {
        return;
    }
    endingSignalsCaught = true;
    struct sigaction action = {};
    action.sa_handler = RemoveAndRaise;
    EndingSignalSet(&action.sa_mask);
    for (int signalNumber : endingSignals) {
        struct sigaction former;
        if (sigaction(signalNumber, nullptr, &former) == 0 && former.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr); // an ignored signal stays ignored
        }
    }
}

FILE* OpenRemovableOutput(const char* name, const char* mode, bool* regular) {
    if (regular != nullptr) {
        *regular = false;
    }
    char* copy = strdup(name);
    if (copy == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    sigset_t held, former;
    EndingSignalSet(&held);
    bool waitFree = OpenCannotWait(copy);
    if (waitFree) {
        sigprocmask(SIG_BLOCK, &held, &former);
    }
    FILE* file = fopen(copy, mode);
    int openError = errno;
    if (!waitFree) {
        sigprocmask(SIG_BLOCK, &held, &former);
    }
    struct stat status;
    bool remembered = false;
    if (file != nullptr && removableCount < maxRemovables && fstat(fileno(file), &status) == 0 &&
        S_ISREG(status.st_mode)) {
        removableNames[removableCount] = copy;
        removableCount = removableCount + 1;
        remembered = true;
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
    if (!remembered) {
        free(copy);
    }
    if (regular != nullptr) {
        *regular = remembered;
    }
    errno = openError;
    return file;
}

void ForgetRemovableOutputs() {
    sigset_t held, former;
    EndingSignalSet(&held);
    sigprocmask(SIG_BLOCK, &held, &former);
    int count = removableCount;
    removableCount = 0; // forgotten before the names go
    for (int i = 0; i < count; i++) {
        free(removableNames[i]);
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
}
