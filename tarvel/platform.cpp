// The platform layer of tarvel: binary standard streams, the budget jump point, the error end.
#include "platform.h"

#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "tarvel.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

jmp_buf budgetJump;

void SetBinaryMode(FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

void RefuseOutputOnInput() {
    struct stat input, output;
    if (fstat(STDIN_FILENO, &input) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
        S_ISREG(output.st_mode) && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        Fail("fichier de sortie identique au fichier d'entree\n");
    }
}

void PreferLargePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the large pages that lie wholly inside the block are asked for: none is partly used.
    const uintptr_t largePage = 2u << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + largePage - 1) & ~(largePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(largePage - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)bytes;
#endif
}

void* LargePageRoom(size_t bytes, void** block) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The room is made 4 MiB longer, never touched past its use: 2 MiB for the start to move to a
    // boundary, 2 MiB for the last large page.
    const uintptr_t largePage = 2u << 20;
    void* raw = calloc(bytes + 2 * largePage, 1);
    *block = raw;
    if (raw == nullptr) {
        return nullptr;
    }
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + largePage - 1) & ~(largePage - 1);
    size_t length = (bytes + largePage - 1) & ~(largePage - 1);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
#else
    *block = calloc(bytes, 1);
    return *block;
#endif
}

void Fail(const char* message) {
    fputs(message, stderr);
    exit(-1);
}
