// FatalError and the checked file operations of scalaire and couleur.
#include "fatal_error.h"

#include "ending_signals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// The outputs created by this run; a program writes at most a few.
struct OutputFile {
    FILE* file;   // null once closed
    char* name;   // a copy of the name given to CreateOutputFile
    bool regular; // only regular files are removed: never /dev/full or a terminal
};

// The number of slots in outputFiles; a fifth CreateOutputFile ends the run.
constexpr int maxOutputFiles = 4;
OutputFile outputFiles[maxOutputFiles];
int outputFileCount = 0;

// Closes each output still open before removing it, and removes only regular files.
void RemoveOutputFiles() {
    ForgetRemovableOutputs(); // removed here; a signal during the exit has nothing left to do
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
    // Outputs are removed before exit, so a failed run leaves no partial result.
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
        // FatalError does not return, so on failure the copy and the count below are never
        // reached.
        FatalError("erreur allocation");
    }
    char* copy = strdup(name);
    if (copy == nullptr) {
        FatalError("erreur allocation");
    }
    // Installs the signal handlers on first use; later calls return at once.
    CatchEndingSignals();
    FILE* file = OpenRemovableOutput(name, mode, nullptr);
    if (file == nullptr) {
        // errno is saved around free so the caller can still read why the open failed.
        int error = errno;
        free(copy);
        errno = error;
        return nullptr;
    }
    struct stat status;
    // regular decides whether FatalError removes the file, so a device or a terminal is left in
    // place.
    bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    outputFiles[outputFileCount] = OutputFile{file, copy, regular};
    outputFileCount++;
    return file;
}

void CloseOutputFile(FILE* file) {
    // Only the stream is dropped, so it is never closed twice. The name and regular flag stay, so
    // a later FatalError still removes the file.
    for (int i = 0; i < outputFileCount; i++) {
        if (outputFiles[i].file == file) {
            outputFiles[i].file = nullptr;
        }
    }
    // fflush and ferror catch a write that failed while in the buffer, and fclose can still fail
    // on its last flush.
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
    // fseeko and ftello work with off_t, so sizes beyond the range of long are kept where off_t is
    // 64 bits.
    if (fseeko(file, 0, SEEK_END) != 0) {
        FatalError("erreur lecture");
    }
    off_t size = ftello(file);
    if (size < 0) {
        FatalError("erreur lecture");
    }
    // Leaves the stream at its start for the reads that follow.
    rewind(file);
    return size;
}

bool SameFile(const char* a, const char* b) {
    struct stat statusA, statusB;
    // A name that does not exist is never the same file, so an output not yet created never
    // matches an input.
    if (stat(a, &statusA) != 0 || stat(b, &statusB) != 0) {
        return false;
    }
    return statusA.st_dev == statusB.st_dev && statusA.st_ino == statusB.st_ino;
}

void ResetOutputFiles() {
    ForgetRemovableOutputs();
    int count = outputFileCount;
    // The count is zeroed first, then each stream still open is closed and each name copy is
    // freed.
    outputFileCount = 0;
    for (int i = 0; i < count; i++) {
        if (outputFiles[i].file != nullptr) {
            fclose(outputFiles[i].file);
        }
        free(outputFiles[i].name);
    }
}
