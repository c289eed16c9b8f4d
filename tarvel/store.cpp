// Coefficient store and point lists: Init makes everything once; AjouterPoint, in tarvel.h,
// appends.
#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "strips.h"
#include "tarvel.h"

float* coefficients;
float* reconstruction;
uint32_t* lists[3];
uint8_t* listLevels[3];
int32_t listLengths[3];
int32_t liveCounts[3];
int32_t listEnds[3];
int32_t firstNewPoint;
int32_t ListCapacity;
int32_t* stripMarks;
float* strip;

// The input's pages when they are mapped rather than read: its start and length.
static void* mappedInput;
static size_t mappedLength;

// A point enters the LIP and the LSP at most once and the LIS at most twice, and at most a
// quarter of the points have offspring: with room for every coefficient no list can fill up.
static const int32_t minimumListCapacity = 1000000;

// Zero-filled room for a list: its pages are only mapped once touched, so the room a list never
// reaches costs no memory. Large pages: a list that grows holds up to 2 MiB it does not use yet,
// 12 MiB for the six arrays (the lists, the LSP's values, the codes of the LIP's slots and the
// levels of the LIS's slots),
// for a fault every 2 MiB instead of every 4 KiB as the lists fill. The fast steps of the passes
// write up to listSlack entries past a list's end, which the next appends write again, and read
// up to 16 slot bytes past it; the room holds them even past a full list.
static void* ListRoom(size_t entryBytes) {
    size_t entries = static_cast<size_t>(ListCapacity) + listSlack;
    void* room = calloc(entries, entryBytes);
    if (room == nullptr) {
        Fail("Init : 3\n");
    }
    PreferLargePages(room, entries * entryBytes);
    return room;
}

// A mapped input that shrinks under the run would end it with a bus error at the first
// coefficient read from a lost page: it ends instead as a failed read does. Only
// async-signal-safe calls; any other bus error is left to end the run as it would have.
static void InputLost(int signalNumber, siginfo_t* info, void*) {
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t start = reinterpret_cast<uintptr_t>(mappedInput);
    if (address >= start && address - start < mappedLength) {
        static const char message[] = "erreur lecture entree\n";
        ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        (void)written;
        _exit(255);
    }
    signal(signalNumber, SIG_DFL); // the access is made again, and ends the run
}

// A regular file that holds the whole image from where standard input stands has its pages
// mapped: they are already in memory (as the file's cache), so the image costs neither fresh
// pages nor a copy. The stream is then moved past the image, as a read would have left it.
// False when the input is anything else, or cannot be mapped: it is then read.
static bool MapInput(size_t count) {
    struct stat status;
    off_t offset = ftello(stdin);
    size_t bytes = count * sizeof(float);
    if (fstat(fileno(stdin), &status) != 0 || !S_ISREG(status.st_mode) || offset < 0 ||
        offset % sizeof(float) != 0 || status.st_size - offset < static_cast<off_t>(bytes)) {
        return false;
    }
    off_t page = sysconf(_SC_PAGESIZE);
    off_t start = offset - offset % page;
    size_t length = bytes + static_cast<size_t>(offset - start);
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(stdin), start);
    if (map == MAP_FAILED) {
        return false;
    }
    if (fseeko(stdin, offset + static_cast<off_t>(bytes), SEEK_SET) != 0) {
        munmap(map, length);
        return false;
    }
    mappedInput = map;
    mappedLength = length;
    struct sigaction action = {};
    action.sa_sigaction = InputLost;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &action, nullptr);
    coefficients = reinterpret_cast<float*>(static_cast<char*>(map) + (offset - start));
    return true;
}

void ReleaseInputPages(size_t first, size_t end) {
    if (mappedInput == nullptr) {
        return;
    }
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(coefficients + first) & ~(page - 1);
    uintptr_t stop = reinterpret_cast<uintptr_t>(coefficients + end) & ~(page - 1);
    if (end == static_cast<size_t>(height) * static_cast<size_t>(width)) {
        stop = reinterpret_cast<uintptr_t>(mappedInput) + mappedLength; // the last page whole
    }
    if (stop > start) {
        madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
    }
}

void ReleaseCoefficients() {
    if (mappedInput != nullptr) {
        munmap(mappedInput, mappedLength);
        mappedInput = nullptr;
        mappedLength = 0;
    } else {
        free(coefficients);
    }
    coefficients = nullptr;
}

void Init() {
    SetGeometry();
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);

    SetBinaryMode(stdin);
    if (!MapInput(count)) {
        coefficients = static_cast<float*>(calloc(count, sizeof(float)));
        if (coefficients == nullptr) {
            exit(-1);
        }
        PreferLargePages(coefficients, count * sizeof(float));

        // A short input leaves the missing coefficients at 0; a longer one is read no further.
        // The bytes of a last value cut short may have landed in the array: it is cleared too.
        // A read that fails is no short input: coding zeros would pass for a result.
        size_t read = fread(coefficients, sizeof(float), count, stdin);
        if (read < count) {
            if (ferror(stdin)) {
                Fail("erreur lecture entree\n");
            }
            coefficients[read] = 0;
        }
    }

    ListCapacity = count > static_cast<size_t>(minimumListCapacity) ? static_cast<int32_t>(count)
                                                                    : minimumListCapacity;
    for (int list = LSP; list <= LIS; list++) {
        lists[list] = static_cast<uint32_t*>(ListRoom(sizeof(uint32_t)));
        listLengths[list] = 0;
        liveCounts[list] = 0;
        listEnds[list] = 0;
    }
    listLevels[LSP] = nullptr;
    listLevels[LIP] = static_cast<uint8_t*>(ListRoom(4));
    listLevels[LIS] = static_cast<uint8_t*>(ListRoom(4));
    reconstruction = static_cast<float*>(ListRoom(sizeof(float)));
    firstNewPoint = 0;

    MakeTables();
    stripMarks = static_cast<int32_t*>(calloc(StripEndsRoom(), sizeof(int32_t)));
    // The strip is laid out in the room of the fractions, done with by then, where it fits.
    strip = nullptr;
    if (StripFloats() * sizeof(float) > count) {
        strip = static_cast<float*>(calloc(StripFloats(), sizeof(float)));
    }
    if (stripMarks == nullptr || (strip == nullptr && StripFloats() * sizeof(float) > count)) {
        Fail("Init : 5\n");
    }
}
