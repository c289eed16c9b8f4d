// Files for the fuzz targets, in a temporary folder made at the first use and removed at exit.
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

// FuzzPath makes one temporary folder on its first call, under TMPDIR or else /tmp, keeps its name
// here, and registers RemoveFolder to run at exit. WriteFuzzFile writes each input to a name in
// that folder and aborts on any failure.
std::string folder;

void RemoveFolder() {
    DIR* directory = opendir(folder.c_str());
    if (directory != nullptr) {
        while (dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            // rmdir only removes an empty folder, so each entry but the two dot links is unlinked
            // first.
            if (name != "." && name != "..") {
                unlink((folder + "/" + name).c_str());
            }
        }
        closedir(directory);
    }
    rmdir(folder.c_str());
}

} // namespace

std::string FuzzPath(const char* name) {
    // An empty name means no folder yet, so atexit is registered only once.
    if (folder.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/toolkit-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        folder = pattern;
        atexit(RemoveFolder);
    }
    return folder + "/" + name;
}

std::string WriteFuzzFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = FuzzPath(name);
    FILE* file = fopen(path.c_str(), "wb");
    // The size check matters because fwrite of zero bytes returns 0, which would otherwise read as
    // a failed write.
    if (file == nullptr || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        perror(path.c_str());
        abort();
    }
    return path;
}
