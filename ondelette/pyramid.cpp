// The 2-D pyramid: each level transforms every row of the top-left block, then every column.
#include <algorithm>
#include <vector>

#include "ondelette.h"

namespace {

// Rows of the block are strided in memory (the block is held column after column), so they
// are transformed a strip of lines at a time: the strip is gathered into a buffer of doubles
// where each column's piece is contiguous, and the filter runs on all its lines at once. Every
// strip visits a page of memory per column: 64 lines halve the visits that 32 took, and the
// strip (half a kilobyte a column) still stays near the processor's caches.
const long stripLines = 64;

struct Work {
    std::vector<double> strip;   // a strip of lines, column pieces side by side
    std::vector<double> scratch; // one column, its even and odd samples apart
};

// Where column c's piece lies in a strip whose even columns come first and odd ones after
// them, as the lifting steps take them. Analysis leaves the strip in order (low-pass half,
// then high-pass half) and synthesis takes it so.
long Piece(long c, long half) {
    return c % 2 == 0 ? c / 2 : half + c / 2;
}

void LiftStrip(double* strip, long half, long width, Filter which, bool analyse) {
    if (analyse) {
        LiftAnalysis(strip, strip + half * width, half, width, which);
    } else {
        LiftSynthesis(strip, strip + half * width, half, width, which);
    }
}

void Load(const float* from, long count, double* to) {
    for (long k = 0; k < count; k++) {
        to[k] = from[k];
    }
}

void Store(const double* from, long count, float* to) {
    for (long k = 0; k < count; k++) {
        to[k] = static_cast<float>(from[k]);
    }
}

WIDE_VECTORS void Rows(float* block, long lines, long rows, long columns, Filter which,
                       bool analyse, Work* work) {
    long half = columns / 2;
    double* strip = work->strip.data();
    for (long first = 0; first < rows; first += stripLines) {
        long width = std::min(stripLines, rows - first);
        for (long c = 0; c < columns; c++) {
            long piece = analyse ? Piece(c, half) : c;
            Load(block + c * lines + first, width, strip + piece * width);
        }
        LiftStrip(strip, half, width, which, analyse);
        for (long c = 0; c < columns; c++) {
            long piece = analyse ? c : Piece(c, half);
            Store(strip + piece * width, width, block + c * lines + first);
        }
    }
}

WIDE_VECTORS void Columns(float* block, long lines, long rows, long columns, Filter which,
                          bool analyse, Work* work) {
    long half = rows / 2;
    double* s = work->scratch.data();
    double* d = s + half;
    for (long c = 0; c < columns; c++) {
        float* column = block + c * lines;
        if (analyse) {
            for (long i = 0; i < half; i++) {
                s[i] = column[2 * i];
                d[i] = column[2 * i + 1];
            }
            LiftAnalysis(s, d, half, 1, which);
            Store(s, rows, column);
        } else {
            Load(column, rows, s);
            LiftSynthesis(s, d, half, 1, which);
            for (long i = 0; i < half; i++) {
                column[2 * i] = static_cast<float>(s[i]);
                column[2 * i + 1] = static_cast<float>(d[i]);
            }
        }
    }
}

void PrepareWork(const Geometry& geometry, Work* work) {
    work->strip.resize(geometry.columns * stripLines);
    work->scratch.resize(geometry.lines);
}

void AnalyseLevels(float* block, const Geometry& geometry, Filter which, int from, Work* work) {
    for (int level = from; level < geometry.expos; level++) {
        long rows = geometry.lines >> level;
        long columns = geometry.columns >> level;
        Rows(block, geometry.lines, rows, columns, which, true, work);
        Columns(block, geometry.lines, rows, columns, which, true, work);
    }
}

void SynthesiseLevels(float* block, const Geometry& geometry, Filter which, int to, Work* work) {
    for (int level = geometry.expos - 1; level >= to; level--) {
        long rows = geometry.lines >> level;
        long columns = geometry.columns >> level;
        Columns(block, geometry.lines, rows, columns, which, false, work);
        Rows(block, geometry.lines, rows, columns, which, false, work);
    }
}

} // namespace

void AnalysePyramid(float* block, const Geometry& geometry, Filter which) {
    Work work;
    PrepareWork(geometry, &work);
    AnalyseLevels(block, geometry, which, 0, &work);
}

void SynthesisePyramid(float* block, const Geometry& geometry, Filter which) {
    Work work;
    PrepareWork(geometry, &work);
    SynthesiseLevels(block, geometry, which, 0, &work);
}

// The first row pass reads its strips straight from the image, reflected and minus 128, so
// that the image is never copied into the block untransformed.
void AnalyseImage(const unsigned char* pixels, const Geometry& geometry, Filter which,
                  float* block) {
    Work work;
    PrepareWork(geometry, &work);
    std::vector<long> sourceLine = ReflectionTable(geometry.lines, geometry.originLines);
    std::vector<long> sourceColumn = ReflectionTable(geometry.columns, geometry.originColumns);
    long half = geometry.columns / 2;
    double* strip = work.strip.data();
    for (long first = 0; first < geometry.lines; first += stripLines) {
        long width = std::min(stripLines, geometry.lines - first);
        const unsigned char* rows[stripLines];
        for (long i = 0; i < width; i++) {
            rows[i] = pixels + sourceLine[first + i] * geometry.originColumns;
        }
        for (long c = 0; c < geometry.columns; c++) {
            double* piece = strip + Piece(c, half) * width;
            long source = sourceColumn[c];
            for (long i = 0; i < width; i++) {
                piece[i] = rows[i][source] - 128.0;
            }
        }
        LiftStrip(strip, half, width, which, true);
        for (long c = 0; c < geometry.columns; c++) {
            Store(strip + c * width, width, block + c * geometry.lines + first);
        }
    }
    Columns(block, geometry.lines, geometry.lines, geometry.columns, which, true, &work);
    AnalyseLevels(block, geometry, which, 1, &work);
}

// The last row pass writes its strips straight into the image, plus 128, rounded and held,
// and only for the lines of the image.
void SynthesiseImage(float* block, const Geometry& geometry, Filter which, unsigned char* pixels) {
    Work work;
    PrepareWork(geometry, &work);
    SynthesiseLevels(block, geometry, which, 1, &work);
    Columns(block, geometry.lines, geometry.lines, geometry.columns, which, false, &work);
    long half = geometry.columns / 2;
    double* strip = work.strip.data();
    for (long first = 0; first < geometry.originLines; first += stripLines) {
        long width = std::min(stripLines, geometry.lines - first);
        for (long c = 0; c < geometry.columns; c++) {
            Load(block + c * geometry.lines + first, width, strip + c * width);
        }
        LiftStrip(strip, half, width, which, false);
        long last = std::min(width, geometry.originLines - first);
        for (long i = 0; i < last; i++) {
            unsigned char* row = pixels + (first + i) * geometry.originColumns;
            const double* s = strip + i;
            const double* d = strip + half * width + i;
            for (long j = 0; j < geometry.originColumns / 2; j++) {
                row[2 * j] = PixelValue(s[j * width]);
                row[2 * j + 1] = PixelValue(d[j * width]);
            }
            if (geometry.originColumns % 2 != 0) {
                long j = geometry.originColumns / 2;
                row[2 * j] = PixelValue(s[j * width]);
            }
        }
    }
}
