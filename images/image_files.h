// The image unit's own steps: one reader or writer per file form, and the file helpers they
// share (opening, measuring, checked closing, removal of an incomplete output).
#pragma once

#include <cstdio>
#include <string>

#include "images.h"

// The largest image the unit takes: 2^28 pixels (16384 x 16384), about 800 MB in colour. The
// fuzz build lowers it, so that the fuzzer's memory limit holds the largest declared image.
#ifdef TOOLKIT_FUZZING_PIXEL_LIMIT
constexpr long kMaxPixels = TOOLKIT_FUZZING_PIXEL_LIMIT;
#else
constexpr long kMaxPixels = 1L << 28;
#endif

// Sets the message "FILE : TEXT" and returns false, so that a step can end with
// `return Fail(...)`.
bool Fail(std::string* message, const std::string& path, const std::string& text);

// Checks the dimensions against the limit, then sizes the samples; false with a message for
// an empty image, for dimensions beyond the limit and for a failed allocation.
bool AllocateImage(const std::string& path, long width, long height, int channels, Image* image,
                   std::string* message);

// Opens a file for reading; false with a message naming it and the system's reason.
FILE* OpenInput(const std::string& path, std::string* message);

// Opens a regular file for reading and measures it; nullptr with a message naming the file
// when it cannot be opened or is not a regular file.
FILE* OpenMeasuredInput(const std::string& path, long long* size, std::string* message);

// Reads exactly `size` bytes; false with "fichier tronque" or "erreur lecture" otherwise.
bool ReadExactly(FILE* file, const std::string& path, void* data, size_t size,
                 std::string* message);

// Creates (or empties) an output for binary or text writing. A regular file is remembered
// until ForgetOutputs, so that a signal arriving meanwhile removes it (see
// RemoveOutputsOnSignal).
FILE* CreateOutput(const std::string& path, const char* mode, std::string* message);

// Forgets the outputs created so far; WriteImage calls it before it writes a destination,
// unless KeepEarlierOutputs(true) was called.
void ForgetOutputs();
bool KeepingEarlierOutputs();

// Closes an output, reporting a failed write, flush or close as "erreur ecriture"; `ok` is
// what the writes said so far. A failed output is removed.
bool CloseOutput(FILE* file, const std::string& path, bool ok, std::string* message);

// Removes an output after a failure, when it is a regular file (a device such as /dev/full
// is left alone).
void RemoveOutput(const std::string& path);

// Readers: each fills `image` with 8-bit samples, 1 or 3 channels.
bool ReadPng(const std::string& path, Image* image, std::string* message);
bool ReadJpeg(const std::string& path, Image* image, std::string* message);
bool ReadNetpbm(const std::string& path, Image* image, std::string* message);
bool ReadGrey(const std::string& path, long columns, long lines, Image* image,
              std::string* message);
bool ReadPlanes(const std::string& base, long columns, long lines, Image* image,
                std::string* message);
bool ReadIndexImage(const std::string& base, long columns, long lines, Image* image,
                    std::string* message);

// Writers: each writes an image already in the channels its form holds (1 for grey forms, 3
// for colour forms) to the files it creates; on failure it removes what it created.
bool WritePng(const std::string& path, const Image& image, std::string* message);
bool WriteJpeg(const std::string& path, const Image& image, std::string* message);
bool WriteNetpbm(const std::string& path, const Image& image, std::string* message);
bool WriteGrey(const std::string& path, const Image& image, std::string* message);
bool WritePlanes(const std::string& base, const Image& image, std::string* message);

// Turns a grey image into three equal channels; a colour image is left as it is.
void ConvertToColour(Image* image);

// The lines of a raw file of `size` bytes and `columns` bytes a line: false with a message
// when no columns were given, when the size is not a whole number of lines, or when `lines`
// > 0 disagrees.
bool RawLineCount(const std::string& path, long long size, long columns, long lines, long* height,
                  std::string* message);
