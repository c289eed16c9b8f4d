// The coded size of an image, the reflection that extends it, and the rounding back to pixels.
#include <climits>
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

std::vector<long> ReflectionTable(long coded, long origin) {
    std::vector<long> sources(coded);
    for (long k = 0; k < coded; k++) {
        sources[k] = Reflect(k, origin);
    }
    return sources;
}
