// The coded size of an image, and the passage between the image and its coded block.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ondelette.h"

namespace {

// Whole-sample symmetric reflection of an index into 0..count - 1: count, count + 1, ... read
// count - 2, count - 3, ...; an image one pixel across repeats its only pixel.
long Reflect(long index, long count) {
    if (count == 1) {
        return 0;
    }
    long period = 2 * (count - 1);
    index %= period;
    return index < count ? index : period - index;
}

std::vector<long> Sources(long coded, long origin) {
    std::vector<long> sources(coded);
    for (long k = 0; k < coded; k++) {
        sources[k] = Reflect(k, origin);
    }
    return sources;
}

// Lines or columns are handled a tile of this many at a time, so that the reads of the image
// (row after row) and the writes of the block (column after column) both stay in cache.
const long tile = 16;

} // namespace

bool ChooseGeometry(long originLines, long originColumns, int expos, Geometry* geometry,
                    std::string* message) {
    if (originLines < 1 || originColumns < 1) {
        *message = "image vide";
        return false;
    }
    if (expos < 1) {
        *message = "il faut au moins un niveau";
        return false;
    }
    // Each side becomes the next multiple of 2^(expos + 1): then lig and col are even, as the
    // trees need. A side that already is one is kept as it is.
    // The coded block must be indexable in 32 bits, as tarvel indexes it.
    const long limit = INT_MAX;
    long step = expos < 31 ? 2L << expos : 0;
    long lines = step == 0 ? 0 : (originLines + step - 1) / step * step;
    long columns = step == 0 ? 0 : (originColumns + step - 1) / step * step;
    if (step == 0 || lines > limit || columns > limit || lines * columns > limit) {
        *message = "image trop grande pour " + std::to_string(expos) +
                   " niveaux : le bloc code depasserait 2147483647 coefficients";
        return false;
    }
    geometry->expos = expos;
    geometry->lines = lines;
    geometry->columns = columns;
    geometry->lig = lines >> expos;
    geometry->col = columns >> expos;
    geometry->originLines = originLines;
    geometry->originColumns = originColumns;
    return true;
}

void ExtendImage(const unsigned char* pixels, const Geometry& geometry, double* block) {
    std::vector<long> sourceLine = Sources(geometry.lines, geometry.originLines);
    std::vector<long> sourceColumn = Sources(geometry.columns, geometry.originColumns);
    for (long first = 0; first < geometry.columns; first += tile) {
        long last = std::min(first + tile, geometry.columns);
        for (long r = 0; r < geometry.lines; r++) {
            const unsigned char* row = pixels + sourceLine[r] * geometry.originColumns;
            for (long c = first; c < last; c++) {
                block[c * geometry.lines + r] = row[sourceColumn[c]] - 128.0;
            }
        }
    }
}

void CropImage(const double* block, const Geometry& geometry, unsigned char* pixels) {
    for (long first = 0; first < geometry.originLines; first += tile) {
        long last = std::min(first + tile, geometry.originLines);
        for (long c = 0; c < geometry.originColumns; c++) {
            const double* column = block + c * geometry.lines;
            for (long r = first; r < last; r++) {
                double value = std::floor(column[r] + 128.5);
                // Written so that a not-a-number value becomes 0.
                unsigned char pixel = value >= 255 ? 255 : value >= 0 ? value : 0;
                pixels[r * geometry.originColumns + c] = pixel;
            }
        }
    }
}
