// The error report of tripal, and the outputs that a failed or interrupted run removes.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tripal.h"

namespace {

// The outputs opened by this run: the palette file and the index image, with room to spare.
struct OutputFile {
    FILE* file;   // null once closed
    char* name;   // a copy of the name it was opened by, kept to the end of the process: a
                  // signal during exit must still find it, after static objects are gone
    bool regular; // only regular files are removed: never /dev/full or a terminal
};

constexpr int maxOutputs = 4;
OutputFile outputs[maxOutputs];
volatile sig_atomic_t outputCount = 0;

// The signals that end a run from outside: an output they cut short is removed as after a
// failure, since its end would look like the end of a complete result.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool endingSignalsCaught = false;

// Only async-signal-safe calls: the names were stored when their files were opened, so nothing
// is built here. Then the signal ends the process as it would have without a handler.
void RemoveOutputsAndRaise(int signalNumber) {
    for (int i = 0; i < outputCount; i++) {
        if (outputs[i].regular) {
            unlink(outputs[i].name);
        }
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void CatchEndingSignals() {
    if (endingSignalsCaught) {
        return;
    }
    endingSignalsCaught = true;
    struct sigaction action = {};
    action.sa_handler = RemoveOutputsAndRaise;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : endingSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (int signalNumber : endingSignals) {
        struct sigaction former;
        sigaction(signalNumber, nullptr, &former);
        if (former.sa_handler != SIG_IGN) { // an ignored signal stays ignored
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

// Holds the ending signals back while an output is opened and entered in the table, so that a
// signal never finds a file made but not yet remembered, nor an entry half written.
void HoldEndingSignals(sigset_t* former) {
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : endingSignals) {
        sigaddset(&held, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &held, former);
}

// Straight to the descriptor, so that nothing waits in a buffer or mixes with other text.
void WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

[[noreturn]] void ReportNumber(const char* message, int number) {
    WriteAll(std::string(message) + ": " + strerror(number) + "\n");
    // An error never ends with status 0.
    exit(number != 0 ? number : 1);
}

// Opening a missing name or a regular file never waits; a pipe, a terminal or a device may,
// and is never removed anyway.
bool OpenCannotWait(const char* name) {
    struct stat status;
    return stat(name, &status) != 0 || S_ISREG(status.st_mode);
}

} // namespace

FILE* OpenOutput(const char* name, const char* mode) {
    CatchEndingSignals();
    // Held from before the open, so that no signal falls between the making of the file and
    // its entry; but opening a pipe waits for a reader, and must not wait deaf to Ctrl-C.
    sigset_t former;
    bool waitFree = OpenCannotWait(name);
    if (waitFree) {
        HoldEndingSignals(&former);
    }
    FILE* file = fopen(name, mode);
    int error = errno;
    if (!waitFree) {
        HoldEndingSignals(&former);
    }
    if (file != nullptr) {
        RememberOutput(file, name);
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
    errno = error;
    return file;
}

void RememberOutput(FILE* file, const char* name) {
    if (outputCount == maxOutputs) {
        errno = EMFILE;
        ReportErrorRemovingOutputs("erreur fichier sortie\n");
    }
    struct stat status;
    bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    char* copy = strdup(name);
    if (copy == nullptr) {
        fclose(file);
        if (regular) {
            remove(name);
        }
        errno = ENOMEM;
        ReportErrorRemovingOutputs("erreur fichier sortie\n");
    }
    outputs[outputCount] = OutputFile{file, copy, regular};
    outputCount = outputCount + 1;
}

void CloseOutput(FILE* file) {
    for (int i = 0; i < outputCount; i++) {
        if (outputs[i].file == file) {
            outputs[i].file = nullptr;
        }
    }
    bool failed = fflush(file) != 0 || ferror(file);
    int number = errno;
    if (fclose(file) != 0 || failed) {
        if (failed) {
            errno = number; // the flush's error, not one that the close met afterwards
        }
        ReportErrorRemovingOutputs("erreur ecriture sortie\n");
    }
}

void ForgetOutputs() {
    int count = outputCount;
    outputCount = 0; // forgotten before the names go
    for (int i = 0; i < count; i++) {
        if (outputs[i].file != nullptr) {
            fclose(outputs[i].file);
        }
        free(outputs[i].name);
    }
}

void ReportError(const char* message) {
    ReportNumber(message, errno);
}

void ReportErrorRemovingOutputs(const char* message) {
    int number = errno;
    // Even a closed output goes: the run as a whole failed.
    for (int i = 0; i < outputCount; i++) {
        OutputFile& output = outputs[i];
        if (output.file != nullptr) {
            fclose(output.file);
            output.file = nullptr;
        }
        if (output.regular) {
            remove(output.name);
        }
    }
    outputCount = 0;
    ReportNumber(message, number);
}
