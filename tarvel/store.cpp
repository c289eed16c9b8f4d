// Coefficient store and point lists: Init makes everything once; AjouterPoint, in tarvel.h,
// appends.
#include <cstdlib>

#include "platform.h"
#include "tarvel.h"

float* coefficients;
float* reconstruction;
uint32_t* lists[3];
int32_t listLengths[3];
int32_t liveCounts[3];
int32_t listEnds[3];
int32_t firstNewPoint;
int32_t ListCapacity;

// A point enters the LIP and the LSP at most once and the LIS at most twice, and at most a
// quarter of the points have offspring: with room for every coefficient no list can fill up.
static const int32_t minimumListCapacity = 1000000;

// Zero-filled room for a list: its pages are only mapped once touched, so the room a list never
// reaches costs no memory.
static void* ListRoom(size_t entryBytes) {
    void* room = calloc(static_cast<size_t>(ListCapacity), entryBytes);
    if (room == nullptr) {
        Fail("Init : 3\n");
    }
    PreferLargePages(room, static_cast<size_t>(ListCapacity) * entryBytes);
    return room;
}

void Init() {
    SetGeometry();
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);

    coefficients = static_cast<float*>(calloc(count, sizeof(float)));
    if (coefficients == nullptr) {
        exit(-1);
    }
    PreferLargePages(coefficients, count * sizeof(float));

    // A short input leaves the missing coefficients at 0; a longer one is read no further.
    // The bytes of a last value cut short may have landed in the array: it is cleared too.
    // A read that fails is no short input: coding zeros would pass for a result.
    SetBinaryMode(stdin);
    size_t read = fread(coefficients, sizeof(float), count, stdin);
    if (read < count) {
        if (ferror(stdin)) {
            Fail("erreur lecture entree\n");
        }
        coefficients[read] = 0;
    }

    ListCapacity = count > static_cast<size_t>(minimumListCapacity) ? static_cast<int32_t>(count)
                                                                    : minimumListCapacity;
    for (int list = LSP; list <= LIS; list++) {
        lists[list] = static_cast<uint32_t*>(ListRoom(sizeof(uint32_t)));
        listLengths[list] = 0;
        liveCounts[list] = 0;
        listEnds[list] = 0;
    }
    reconstruction = static_cast<float*>(ListRoom(sizeof(float)));
    firstNewPoint = 0;

    size_t parents = static_cast<size_t>(halfHeight) * static_cast<size_t>(halfWidth);
    descendantPlanes = static_cast<uint8_t*>(calloc(parents, 1));
    if (descendantPlanes == nullptr) {
        Fail("Init : 4\n");
    }
    PreferLargePages(descendantPlanes, parents);
    BuildDescendantPlanes(-128);
}
