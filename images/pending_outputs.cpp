// The last destination's files, remembered so that a signal ending the program removes them.
#include <cerrno>
#include <cstring>

#include "ending_signals.h"
#include "image_files.h"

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

// A destination is at most three files (a plane set); WriteImage forgets them at the next.
void ForgetOutputs() {
    ForgetRemovableOutputs();
}
