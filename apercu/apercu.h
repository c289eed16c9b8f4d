// apercu's settings and steps: the most detailed square of a picture, its reduced copy and
// crop, and the joint histogram of an original and its result.
#pragma once

#include <string>
#include <vector>

#include "images.h"

enum ApercuCommand { CommandDetail, CommandViews, CommandHistogram };

struct ApercuSettings {
    ApercuCommand command = CommandDetail;
    long columns = 0;   // -c: columns of a raw image (0: not given)
    long side = 256;    // -t: side of the crop
    long largest = 720; // -L: largest width of the reduced copy
    long x = 0;         // -x, -y: corner of the crop
    long y = 0;
    std::vector<std::string> names; // the images, then the outputs
};

extern ApercuSettings settings;

// What ParseOptions decided: go on, stop with status 0 (the help was printed), or stop with
// status 1 (the message was printed).
enum OptionsOutcome { OptionsRun, OptionsHelp, OptionsError };

OptionsOutcome ParseOptions(int argc, char** argv);

struct Corner {
    long x = 0;
    long y = 0;
};

// The corner of the side x side square (cut to the image) whose pixels differ most from their
// right and lower neighbours, summed as absolute differences of grey levels. Corners lie on a
// grid of a quarter of the side; the first of equal squares, row by row, wins.
Corner MostDetailedSquare(const Image& grey, long side);

// The smallest whole factor that brings `width` to at most `largest` columns.
long ReductionFactor(long width, long largest);

// Every factor x factor block of pixels replaced by its rounded mean; the blocks of the last
// column and line hold what remains of the image.
Image Reduced(const Image& image, long factor);

// The side x side square at the corner, cut to the image; the corner lies inside it.
Image Cropped(const Image& image, Corner corner, long side);

// Counts of every pair (grey level of the original, grey level of the result) at the same
// pixel, 256 x 256 of them; both images have one channel and the same size.
std::vector<long long> JointHistogram(const Image& original, const Image& result);

// Writes one line "original<TAB>result<TAB>count" for every pair present, by original then
// result level; false with a message, and no file left, when the writing fails.
bool WriteHistogram(const std::string& path, const std::vector<long long>& counts,
                    std::string* message);
