// Reconstruction and point lists of the decoder: made once, appended to, never shrunk.
#include <cstdlib>

#include "detarvel.h"

float* reconstruction;
Point** lists;
int32_t* listLengths;

// Whatever the bits say, a point enters the LIP and the LSP at most once each and the LIS at
// most twice, and at most a quarter of the points have offspring: room for every coefficient
// is enough for each list, and memory stays bounded by the geometry.
static int32_t listCapacity;

void InitStore() {
    SetGeometry();
    size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
    reconstruction = static_cast<float*>(calloc(count, sizeof(float)));
    lists = static_cast<Point**>(calloc(3, sizeof(Point*)));
    listLengths = static_cast<int32_t*>(calloc(3, sizeof(int32_t)));
    if (reconstruction == nullptr || lists == nullptr || listLengths == nullptr) {
        Fail("memoire insuffisante\n");
    }
    listCapacity = static_cast<int32_t>(count);
    for (int list = LSP; list <= LIS; list++) {
        // Zero-filled pages are only mapped once touched, so the unused room costs nothing.
        lists[list] = static_cast<Point*>(calloc(count, sizeof(Point)));
        if (lists[list] == nullptr) {
            Fail("memoire insuffisante\n");
        }
    }
}

void FreeStore() {
    for (int list = LSP; lists != nullptr && list <= LIS; list++) {
        free(lists[list]);
    }
    free(lists);
    free(listLengths);
    free(reconstruction);
    lists = nullptr;
    listLengths = nullptr;
    reconstruction = nullptr;
}

void AjouterPoint(int32_t list, int32_t row, int32_t col, uint8_t type) {
    int32_t k = listLengths[list];
    if (k >= listCapacity) {
        Fail("AjouterPoint : 1\n");
    }
    Point* point = &lists[list][k];
    point->row = row;
    point->col = col;
    point->type = type;
    listLengths[list] = k + 1;
}
