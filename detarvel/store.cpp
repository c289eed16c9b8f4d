// Lists of the decoder and the writing of its reconstruction: made once, appended to by
// AjouterPoint (detarvel.h), the LSP's values laid out strip by strip at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detarvel.h"

float* reconstruction;
uint32_t* lists[3];
int32_t listLengths[3];
int32_t liveCounts[3];
int32_t listEnds[3];
int32_t firstNewPoint;
int32_t listCapacity;

// Whatever the bits say, a point enters the LIP and the LSP at most once each and the LIS at
// most twice, and at most a quarter of the points have offspring: room for every coefficient
// is enough for each list, and memory stays bounded by the geometry. Zero-filled pages are only
// mapped once touched, so the room a list never reaches costs nothing.
void InitStore() {
    SetGeometry();
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    listCapacity = static_cast<int32_t>(count);
    for (int list = LSP; list <= LIS; list++) {
        lists[list] = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
        if (lists[list] == nullptr) {
            Fail("memoire insuffisante\n");
        }
    }
    reconstruction = static_cast<float*>(calloc(count, sizeof(float)));
    if (reconstruction == nullptr) {
        Fail("memoire insuffisante\n");
    }
}

static void* Room(size_t count, size_t bytes) {
    void* room = malloc(count > 0 ? count * bytes : 1);
    if (room == nullptr) {
        Fail("memoire insuffisante\n");
    }
    return room;
}

// The image is never held whole: the LSP's entries are sorted by strips of 2^stripShift columns
// (about 4 MiB of floats), then each strip is laid out and written in turn. The LIP and the LIS
// are done with, and give their room back first.
void WriteReconstruction() {
    free(lists[LIP]);
    free(lists[LIS]);
    lists[LIP] = lists[LIS] = nullptr;

    int32_t stripShift = 0;
    while ((static_cast<int64_t>(height) << (stripShift + 1)) <= (1 << 20) &&
           (static_cast<int64_t>(1) << (stripShift + 1)) <= width) {
        stripShift++;
    }
    int32_t stripColumns = 1 << stripShift;
    int32_t strips =
        static_cast<int32_t>((static_cast<int64_t>(width) + stripColumns - 1) >> stripShift);

    // Counting sort: ends[s] is first the number of entries of strip s - 1, then where strip s
    // begins, then, once every entry is placed, where it ends.
    const uint32_t* lsp = lists[LSP];
    int32_t points = listEnds[LSP];
    int32_t* ends = static_cast<int32_t*>(calloc(static_cast<size_t>(strips) + 1, sizeof(int32_t)));
    if (ends == nullptr) {
        Fail("memoire insuffisante\n");
    }
    for (int32_t i = 0; i < points; i++) {
        ends[(ColOf(lsp[i]) >> stripShift) + 1]++;
    }
    for (int32_t s = 1; s <= strips; s++) {
        ends[s] += ends[s - 1];
    }
    uint32_t* sortedPositions = static_cast<uint32_t*>(Room(points, sizeof(uint32_t)));
    float* sortedValues = static_cast<float*>(Room(points, sizeof(float)));
    for (int32_t i = 0; i < points; i++) {
        int32_t k = ends[ColOf(lsp[i]) >> stripShift]++;
        sortedPositions[k] = lsp[i];
        sortedValues[k] = reconstruction[i];
    }

    size_t stripSize = static_cast<size_t>(stripColumns) * static_cast<size_t>(height);
    float* strip = static_cast<float*>(Room(stripSize, sizeof(float)));
    int32_t begin = 0;
    for (int32_t s = 0; s < strips; s++) {
        int32_t firstColumn = s << stripShift;
        int32_t columns = width - firstColumn < stripColumns ? width - firstColumn : stripColumns;
        size_t size = static_cast<size_t>(columns) * static_cast<size_t>(height);
        memset(strip, 0, size * sizeof(float));
        for (int32_t k = begin; k < ends[s]; k++) {
            size_t element = static_cast<size_t>(ColOf(sortedPositions[k]) - firstColumn) * height +
                             static_cast<size_t>(RowOf(sortedPositions[k]));
            strip[element] = sortedValues[k];
        }
        begin = ends[s];
        if (fwrite(strip, sizeof(float), size, stdout) != size) {
            Fail("erreur ecriture sortie\n");
        }
    }
    if (fflush(stdout) != 0) {
        Fail("erreur ecriture sortie\n");
    }
    free(strip);
    free(sortedValues);
    free(sortedPositions);
    free(ends);
}
