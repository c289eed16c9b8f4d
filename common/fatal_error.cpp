// FatalError and the checked file operations of scalaire and couleur.
#include "fatal_error.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The outputs created by this run; a program writes at most a few.
struct OutputFile {
    FILE* file;   // null once closed
    char* name;   // a copy of the name given to CreateOutputFile, kept to the end of the process:
                  // a signal during exit must still find it, after static objects are gone
    bool regular; // only regular files are removed: never /dev/full or a terminal
};

constexpr int maxOutputFiles = 4;
OutputFile outputFiles[maxOutputFiles];
volatile sig_atomic_t outputFileCount = 0;

// The signals that end a run from outside: an output they cut short is removed as after a
// failure, since its end would look like the end of a complete result.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool endingSignalsCaught = false;

// Only async-signal-safe calls: the names were stored before their files were opened, so
// nothing is built here. Then the signal ends the process as it would have without a handler.
void RemoveOutputFilesAndRaise(int signalNumber) {
    for (int i = 0; i < outputFileCount; i++) {
        if (outputFiles[i].regular) {
            unlink(outputFiles[i].name);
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
    action.sa_handler = RemoveOutputFilesAndRaise;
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

// Opening a missing name or a regular file never waits; a pipe, a terminal or a device may,
// and is never removed anyway.
bool OpenCannotWait(const char* name) {
    struct stat status;
    return stat(name, &status) != 0 || S_ISREG(status.st_mode);
}

void RemoveOutputFiles() {
    for (int i = 0; i < outputFileCount; i++) {
        OutputFile& output = outputFiles[i];
        if (output.file != nullptr) {
            fclose(output.file);
            output.file = nullptr;
        }
        if (output.regular) {
            remove(output.name);
        }
    }
    outputFileCount = 0;
}

} // namespace

void FatalError(const char* message) {
    fprintf(stderr, "\n\n%s\n\n", message);
    RemoveOutputFiles();
    exit(1);
}

FILE* OpenInputFile(const char* name) {
    FILE* file = fopen(name, "rb");
    struct stat status;
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

FILE* CreateOutputFile(const char* name, const char* mode) {
    if (outputFileCount == maxOutputFiles) {
        FatalError("erreur allocation");
    }
    char* copy = strdup(name);
    if (copy == nullptr) {
        FatalError("erreur allocation");
    }
    CatchEndingSignals();
    // Held from before the open, so that no signal falls between the making of the file and
    // its entry; but opening a pipe waits for a reader, and must not wait deaf to Ctrl-C.
    sigset_t former;
    bool waitFree = OpenCannotWait(name);
    if (waitFree) {
        HoldEndingSignals(&former);
    }
    FILE* file = fopen(name, mode);
    if (!waitFree) {
        HoldEndingSignals(&former);
    }
    if (file != nullptr) {
        struct stat status;
        bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
        outputFiles[outputFileCount] = OutputFile{file, copy, regular};
        outputFileCount = outputFileCount + 1;
    }
    int error = errno;
    if (file == nullptr) {
        free(copy);
    }
    sigprocmask(SIG_SETMASK, &former, nullptr);
    errno = error;
    return file;
}

void CloseOutputFile(FILE* file) {
    for (int i = 0; i < outputFileCount; i++) {
        if (outputFiles[i].file == file) {
            outputFiles[i].file = nullptr;
        }
    }
    bool failed = fflush(file) != 0 || ferror(file);
    if (fclose(file) != 0 || failed) {
        FatalError("erreur ecriture");
    }
}

void ReadBlock(void* buffer, size_t count, FILE* file) {
    if (fread(buffer, 1, count, file) != count) {
        FatalError("erreur lecture");
    }
}

void WriteBlock(const void* buffer, size_t count, FILE* file) {
    if (fwrite(buffer, 1, count, file) != count) {
        FatalError("erreur ecriture");
    }
}

int64_t StreamSize(FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) {
        FatalError("erreur lecture");
    }
    off_t size = ftello(file);
    if (size < 0) {
        FatalError("erreur lecture");
    }
    rewind(file);
    return size;
}

bool SameFile(const char* a, const char* b) {
    struct stat statusA, statusB;
    if (stat(a, &statusA) != 0 || stat(b, &statusB) != 0) {
        return false;
    }
    return statusA.st_dev == statusB.st_dev && statusA.st_ino == statusB.st_ino;
}

void ResetOutputFiles() {
    int count = outputFileCount;
    outputFileCount = 0; // forgotten before the names go
    for (int i = 0; i < count; i++) {
        if (outputFiles[i].file != nullptr) {
            fclose(outputFiles[i].file);
        }
        free(outputFiles[i].name);
    }
}
