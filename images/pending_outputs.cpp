// The last destination's files, remembered so that a signal ending the program removes them.
#include <cerrno>
#include <cstring>

#include "ending_signals.h"
#include "image_files.h"

namespace {

// WriteImage forgets the last destination's files at the next, unless the program keeps the
// earlier ones (three destinations of three files at most: the common unit has room for 9).
bool keepEarlier = false;

} // namespace

void RemoveOutputsOnSignal() {
    CatchEndingSignals();
}

FILE* CreateOutput(const std::string& path, const char* mode, std::string* message) {
    FILE* file = OpenRemovableOutput(path.c_str(), mode, nullptr);
    if (file == nullptr) {
        if (errno == ENOMEM) {
            Fail(message, path, "memoire insuffisante pour creer le fichier");
        } else {
            Fail(message, path,
                 std::string("impossible de creer le fichier (") + strerror(errno) + ")");
        }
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
    ForgetRemovableOutputs();
}
