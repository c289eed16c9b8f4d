// Wavelet analysis and synthesis in tarvel's pyramid layout: the filters, the coded size, the
// coefficient stream, and the settings of one run of the program.
#pragma once

#include <cstdio>
#include <string>

enum Filter { Filter97, Filter53, FilterHaar };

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

// lifting.cpp: one level of the 1-D transform of `count` samples (even, at least 2), each
// sample a group of `width` doubles laid side by side, so that one call transforms `width`
// signals at once. Analysis leaves the low-pass half first, then the high-pass half; synthesis
// takes them in that order. `scratch` holds count x width doubles.
void Analyse1D(double* samples, long count, long width, Filter which, double* scratch);
void Synthesise1D(double* samples, long count, long width, Filter which, double* scratch);

// pyramid.cpp: the whole decomposition of a coded block held column after column (element
// column x lines + line), in place. Each level transforms the rows of the top-left block, then
// its columns; synthesis undoes the levels from the coarsest to the finest.
void AnalysePyramid(double* block, const Geometry& geometry, Filter which);
void SynthesisePyramid(double* block, const Geometry& geometry, Filter which);

// geometry.cpp: the coded size for an image and a level count; false with a message when the
// coded block would be too large to code.
bool ChooseGeometry(long originLines, long originColumns, int expos, Geometry* geometry,
                    std::string* message);
// Fills the coded block (column after column) from 8-bit grey pixels (row after row) of the
// original size, minus 128, reflecting the image at its bottom and right edges.
void ExtendImage(const unsigned char* pixels, const Geometry& geometry, double* block);
// Crops the coded block back to the original size: plus 128, rounded to the nearest integer,
// held to 0..255.
void CropImage(const double* block, const Geometry& geometry, unsigned char* pixels);

// stream.cpp: the coefficient stream, 32-bit little-endian floats in the block's order.
bool WriteCoefficients(FILE* file, const double* block, size_t count);
// Fails with a message when the stream holds fewer or more than `count` values.
bool ReadCoefficients(FILE* file, double* block, size_t count, std::string* message);

// synthetic.cpp: a synthetic decomposition shaped like a smooth picture's, for benchmarks:
// a lowest band of means and detail magnitudes halving from each level to the next finer one,
// random signs. Fills the coded block column after column.
void SyntheticPyramid(const Geometry& geometry, unsigned long seed, double* block);
