// The most detailed square of a grey picture: sums of absolute differences between neighbours.
#include <cstdlib>

#include "apercu.h"

namespace {

// The detail of every pixel of line y: how far it lies from its right and lower neighbours
// (a neighbour outside the picture counts as equal).
void LineDetail(const Image& grey, long y, std::vector<long long>* detail) {
    const unsigned char* line = grey.samples.data() + y * grey.width;
    const unsigned char* below = y + 1 < grey.height ? line + grey.width : nullptr;
    for (long x = 0; x < grey.width; x++) {
        long value = line[x];
        long d = 0;
        if (x + 1 < grey.width) {
            d += labs(line[x + 1] - value);
        }
        if (below != nullptr) {
            d += labs(below[x] - value);
        }
        (*detail)[x] = d;
    }
}

} // namespace

Corner MostDetailedSquare(const Image& grey, long side) {
    long across = side < grey.width ? side : grey.width;
    long down = side < grey.height ? side : grey.height;
    long step = side / 4 > 0 ? side / 4 : 1;
    // The column sums of the detail over the lines of the square, moved down line by line; a
    // square is weighed at every corner line of the grid.
    std::vector<long long> columnSums(grey.width, 0), detail(grey.width);
    std::vector<long long> prefix(grey.width + 1, 0);
    Corner best;
    long long bestSum = -1;
    for (long y = 0; y < grey.height; y++) {
        LineDetail(grey, y, &detail);
        for (long x = 0; x < grey.width; x++) {
            columnSums[x] += detail[x];
        }
        long top = y - down + 1;
        if (top < 0) {
            continue;
        }
        if (top % step == 0) {
            for (long x = 0; x < grey.width; x++) {
                prefix[x + 1] = prefix[x] + columnSums[x];
            }
            for (long left = 0; left + across <= grey.width; left += step) {
                long long sum = prefix[left + across] - prefix[left];
                if (sum > bestSum) {
                    bestSum = sum;
                    best.x = left;
                    best.y = top;
                }
            }
        }
        LineDetail(grey, top, &detail);
        for (long x = 0; x < grey.width; x++) {
            columnSums[x] -= detail[x];
        }
    }
    return best;
}
