// The last destination's files, remembered so that a signal ending the program removes them.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "image_files.h"

namespace {

// A destination is at most three files (a plane set); WriteImage forgets them at the next,
// unless the program keeps the earlier ones: three destinations at most.
constexpr int kMaxPendingOutputs = 9;
bool keepEarlier = false;
char* pendingNames[kMaxPendingOutputs]; // copies made before the open, freed when forgotten
volatile sig_atomic_t pendingCount = 0;

// The signals that end a run from outside: an output they cut short would look complete.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void EndingSignalSet(sigset_t* set) {
    sigemptyset(set);
    for (int signalNumber : kEndingSignals) {
        sigaddset(set, signalNumber);
    }
}

// Only async-signal-safe calls: the names were copied before their files were opened. Then
// the signal ends the process as it would have without a handler.
void RemovePendingAndRaise(int signalNumber) {
    for (int i = 0; i < pendingCount; i++) {
        unlink(pendingNames[i]);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Opening a missing name or a regular file never waits; a named pipe with no reader does, and
// must not wait with the signals held, deaf to Ctrl-C.
bool OpenCannotWait(const char* name) {
    struct stat status;
    return stat(name, &status) != 0 || S_ISREG(status.st_mode);
}

} // namespace

void RemoveOutputsOnSignal() {
    struct sigaction action = {};
    action.sa_handler = RemovePendingAndRaise;
    EndingSignalSet(&action.sa_mask);
    for (int signalNumber : kEndingSignals) {
        struct sigaction former;
        if (sigaction(signalNumber, nullptr, &former) == 0 && former.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

FILE* CreateOutput(const std::string& path, const char* mode, std::string* message) {
    char* copy = strdup(path.c_str());
    if (copy == nullptr) {
        Fail(message, path, "memoire insuffisante pour creer le fichier");
        return nullptr;
    }
    // Held from before the open, so that no signal falls between the making of the file and
    // its entry, unless the open may wait.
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
    if (file != nullptr && pendingCount < kMaxPendingOutputs && fstat(fileno(file), &status) == 0 &&
        S_ISREG(status.st_mode)) {
        pendingNames[pendingCount] = copy;
        pendingCount = pendingCount + 1;
        remembered = true;
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
    if (!remembered) {
        free(copy);
    }
    if (file == nullptr) {
        Fail(message, path,
             std::string("impossible de creer le fichier (") + strerror(openError) + ")");
    }
    return file;
}

void KeepEarlierOutputs(bool keep) {
    keepEarlier = keep;
}

bool KeepingEarlierOutputs() {
    return keepEarlier;
}

void ForgetOutputs() {
    sigset_t held, former;
    EndingSignalSet(&held);
    sigprocmask(SIG_BLOCK, &held, &former);
    int count = pendingCount;
    pendingCount = 0;
    for (int i = 0; i < count; i++) {
        free(pendingNames[i]);
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
}
