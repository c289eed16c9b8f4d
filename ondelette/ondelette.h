// Wavelet analysis and synthesis in tarvel's pyramid layout: the filters, the coded size, the
// coefficient stream, and the settings of one run of the program.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Marks a loop-heavy function to be built twice, for the baseline processor and for one with
// 256-bit vectors, the loader picking the one the processor runs. Each value takes the same
// operations in the same order either way (the wide build has no fused multiply-add), so
// both give the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS
#endif

enum Filter { Filter97, Filter53, FilterHaar };

// The filters' names on the command lines: "97", "53", "haar". FilterFromText is false for any
// other text.
bool FilterFromText(const char* text, Filter* which);
const char* FilterText(Filter which);

// The coded block and the image it came from. The coded block has lig x 2^expos lines and
// col x 2^expos columns, lig and col even, and holds the original image in its top-left
// corner, extended by reflection beyond it.
struct Geometry {
    long lig = 0;
    long col = 0;
    int expos = 0;
    long lines = 0;   // lines of the coded block
    long columns = 0; // columns of the coded block
    long originLines = 0;
    long originColumns = 0;
};

// Settings of one run, from the command line.
extern Filter filter;
extern int levels;
extern long columnsOption; // -c: columns of the image (0 when not given)
extern long linesOption;   // -l: lines of the image (0 when not given)
extern unsigned long seed; // -g: seed of the synthetic decomposition

// lifting.cpp: one level of the 1-D transform, on the even samples s and the odd samples d of
// a signal already apart, `half` of each, in place: analysis leaves the low-pass half in s and
// the high-pass half in d, synthesis takes them so. Each sample is a group of `width` doubles
// laid side by side, so that one call transforms `width` signals at once.
void LiftAnalysis(double* s, double* d, long half, long width, Filter which);
void LiftSynthesis(double* s, double* d, long half, long width, Filter which);

// pyramid.cpp: the whole decomposition of a coded block held column after column (element
// column x lines + line), in place. The block holds 32-bit floats, the stream's own precision,
// while every pass computes in double: the round trip stays far within half a grey level. Each
// level transforms the rows of the top-left block, then its columns; synthesis undoes the levels
// from the coarsest to the finest.
void AnalysePyramid(float* block, const Geometry& geometry, Filter which);
void SynthesisePyramid(float* block, const Geometry& geometry, Filter which);
// The same from 8-bit grey pixels of the original size (row after row), minus 128 and
// extended by reflection (ReflectionTable), and back to them (PixelValue), the block then
// spent. The first row pass reads the image and the last one writes it, so that the image
// needs no pass of its own into or out of the block.
void AnalyseImage(const unsigned char* pixels, const Geometry& geometry, Filter which,
                  float* block);
void SynthesiseImage(float* block, const Geometry& geometry, Filter which, unsigned char* pixels);

// geometry.cpp: the coded size for an image and a level count; false with a message when the
// coded block would be too large to code.
bool ChooseGeometry(long originLines, long originColumns, int expos, Geometry* geometry,
                    std::string* message);
// For each line (or column) of the coded block, the line (column) of the image it reads:
// whole-sample symmetric reflection at the bottom (right) edge; an image one pixel across
// repeats its only pixel.
std::vector<long> ReflectionTable(long coded, long origin);
// A synthesised sample as a pixel: plus 128, rounded to the nearest integer, held to 0..255;
// not-a-number gives 0. Below 255 and not negative, truncation is the floor; a not-a-number
// value fails both tests.
inline unsigned char PixelValue(double value) {
    double shifted = value + 128.5;
    if (shifted >= 255) {
        return 255;
    }
    return shifted >= 0 ? static_cast<unsigned char>(shifted) : 0;
}

// stream.cpp: the coefficient stream, 32-bit little-endian floats in the block's order.
bool WriteCoefficients(FILE* file, const float* block, size_t count);
// Fails with a message when the stream holds fewer or more than `count` values.
bool ReadCoefficients(FILE* file, float* block, size_t count, std::string* message);

// synthetic.cpp: a synthetic decomposition shaped like a smooth picture's, for benchmarks:
// a lowest band of means and detail magnitudes halving from each level to the next finer one,
// random signs. Fills the coded block column after column.
void SyntheticPyramid(const Geometry& geometry, unsigned long seed, float* block);
