// The 2-D pyramid: each level transforms every row of the top-left block, then every column.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ondelette.h"

namespace {

// Rows of the block are strided in memory (the block is held column after column), so they
// are transformed a strip of lines at a time: the strip is gathered into a small buffer where
// each column's piece is contiguous, and the filter runs on all its lines at once.
const long stripLines = 16;

struct Work {
    std::vector<double> strip;
    std::vector<double> scratch;
};

void GatherStrip(const double* block, long lines, long firstLine, long width, long columns,
                 double* strip) {
    for (long c = 0; c < columns; c++) {
        memcpy(strip + c * width, block + c * lines + firstLine, width * sizeof(double));
    }
}

void ScatterStrip(const double* strip, long lines, long firstLine, long width, long columns,
                  double* block) {
    for (long c = 0; c < columns; c++) {
        memcpy(block + c * lines + firstLine, strip + c * width, width * sizeof(double));
    }
}

void Rows(double* block, long lines, long rows, long columns, Filter which, bool analyse,
          Work* work) {
    for (long first = 0; first < rows; first += stripLines) {
        long width = std::min(stripLines, rows - first);
        GatherStrip(block, lines, first, width, columns, work->strip.data());
        if (analyse) {
            Analyse1D(work->strip.data(), columns, width, which, work->scratch.data());
        } else {
            Synthesise1D(work->strip.data(), columns, width, which, work->scratch.data());
        }
        ScatterStrip(work->strip.data(), lines, first, width, columns, block);
    }
}

void Columns(double* block, long lines, long rows, long columns, Filter which, bool analyse,
             Work* work) {
    for (long c = 0; c < columns; c++) {
        if (analyse) {
            Analyse1D(block + c * lines, rows, 1, which, work->scratch.data());
        } else {
            Synthesise1D(block + c * lines, rows, 1, which, work->scratch.data());
        }
    }
}

void PrepareWork(const Geometry& geometry, Work* work) {
    work->strip.resize(geometry.columns * stripLines);
    work->scratch.resize(std::max(geometry.columns * stripLines, geometry.lines));
}

} // namespace

void AnalysePyramid(double* block, const Geometry& geometry, Filter which) {
    Work work;
    PrepareWork(geometry, &work);
    for (int level = 0; level < geometry.expos; level++) {
        long rows = geometry.lines >> level;
        long columns = geometry.columns >> level;
        Rows(block, geometry.lines, rows, columns, which, true, &work);
        Columns(block, geometry.lines, rows, columns, which, true, &work);
    }
}

void SynthesisePyramid(double* block, const Geometry& geometry, Filter which) {
    Work work;
    PrepareWork(geometry, &work);
    for (int level = geometry.expos - 1; level >= 0; level--) {
        long rows = geometry.lines >> level;
        long columns = geometry.columns >> level;
        Columns(block, geometry.lines, rows, columns, which, false, &work);
        Rows(block, geometry.lines, rows, columns, which, false, &work);
    }
}
