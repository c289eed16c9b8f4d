// Lists of the decoder and the writing of its reconstruction: made once, appended to by
// AjouterPoint (detarvel.h), the LSP's values laid out strip by strip at the end.
#include <cstdio>
#include <cstdlib>

#include "detarvel.h"
#include "strips.h"

float* reconstruction;
uint32_t* lists[3];
int32_t listLengths[3];
int32_t liveCounts[3];
int32_t listEnds[3];
int32_t firstNewPoint;
int32_t listCapacity;

// Room for writing the reconstruction (strips.h), made with the lists.
static int32_t* stripEnds;
static float* strip;

// Whatever the bits say, a point enters the LIP and the LSP at most once each and the LIS at
// most twice, and at most a quarter of the points have offspring: room for every coefficient
// is enough for each list, and memory stays bounded by the geometry. Zero-filled pages are only
// mapped once touched, so the room a list never reaches costs nothing. The passes write up to
// listSlack entries past a list's end, which the next appends write again.
void InitStore() {
    SetGeometry();
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    listCapacity = static_cast<int32_t>(count);
    for (int list = LSP; list <= LIS; list++) {
        lists[list] = static_cast<uint32_t*>(calloc(count + listSlack, sizeof(uint32_t)));
        if (lists[list] == nullptr) {
            Fail("memoire insuffisante\n");
        }
    }
    reconstruction = static_cast<float*>(calloc(count + listSlack, sizeof(float)));
    stripEnds = static_cast<int32_t*>(calloc(StripEndsRoom(), sizeof(int32_t)));
    strip = static_cast<float*>(calloc(StripFloats(), sizeof(float)));
    if (reconstruction == nullptr || stripEnds == nullptr || strip == nullptr) {
        Fail("memoire insuffisante\n");
    }
}

// The image is never held whole: the LSP's entries are sorted by strips of columns, in the room of
// the LIP and the LIS, which are done with and each as long as the LSP can be, then each strip is
// laid out and written in turn.
void WriteReconstruction() {
    if (!WritePointImage(stdout, lists[LSP], reconstruction, listEnds[LSP], lists[LIP],
                         reinterpret_cast<float*>(lists[LIS]), stripEnds, strip) ||
        fflush(stdout) != 0) {
        Fail("erreur ecriture sortie\n");
    }
}

void FreeStore() {
    for (int list = LSP; list <= LIS; list++) {
        free(lists[list]);
        lists[list] = nullptr;
        listLengths[list] = 0;
        liveCounts[list] = 0;
        listEnds[list] = 0;
    }
    free(reconstruction);
    free(stripEnds);
    free(strip);
    reconstruction = nullptr;
    stripEnds = nullptr;
    strip = nullptr;
    firstNewPoint = 0;
}
