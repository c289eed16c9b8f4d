// The error report of tripal, and the outputs that a failed or interrupted run removes.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ending_signals.h"
#include "tripal.h"

namespace {

// The outputs opened by this run: the palette file and the index image, with room to spare.
struct OutputFile {
    FILE* file;   // null once closed
    char* name;   // a copy of the name it was opened by
    bool regular; // only regular files are removed: never /dev/full or a terminal
};

constexpr int maxOutputs = 4;
OutputFile outputs[maxOutputs];
int outputCount = 0;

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

} // namespace

FILE* OpenOutput(const char* name, const char* mode) {
    CatchEndingSignals();
    FILE* file = OpenRemovableOutput(name, mode, nullptr);
    if (file != nullptr) {
        int error = errno;
        RememberOutput(file, name);
        errno = error;
    }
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
    ForgetRemovableOutputs();
    int count = outputCount;
    outputCount = 0;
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
    ForgetRemovableOutputs(); // removed here; a signal during the exit has nothing left to do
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
