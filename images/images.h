// The companions' image unit: reads and writes image files (PNG, JPEG, PGM/PPM) and the
// toolkit's raw forms (grey bytes, plane sets, index images with their palette file).
// Every routine reports a failure to its caller with a French message naming the file and
// what is wrong; none ends the process, unless the program chose RemoveOutputsOnSignal.
#pragma once

#include <string>
#include <vector>

// An 8-bit image held whole: `channels` samples a pixel (1 grey, 3 red, green, blue), pixels
// row after row.
struct Image {
    long width = 0;  // columns
    long height = 0; // lines
    int channels = 0;
    std::vector<unsigned char> samples;
};

// What a source or destination names: an image file by its extension, or a raw form by its
// prefix ("gris:FILE", "plans:BASE", "index:BASE").
enum ImageKind { KindPng, KindJpeg, KindPgm, KindPpm, KindGris, KindPlans, KindIndex };

struct ImageName {
    ImageKind kind;
    std::string path; // the file name, or the base name of a plane set or index image
};

// Parses a name as the command lines give it; false with a message for an unknown extension
// or prefix.
bool ParseImageName(const std::string& text, ImageName* name, std::string* message);

// The files a name stands for: one, three for a plane set (BASEr.ima, BASEv.ima, BASEb.ima),
// two for an index image (BASEs.ima, BASE.lut). Used to refuse an output that is an input.
std::vector<std::string> ImageFiles(const ImageName& name);

// True when one of the files the destination names is one of the source's files (same device
// and inode), with the message "fichier de sortie identique au fichier d'entree" naming it.
// Checked before anything is written, since opening an output empties it.
bool OutputIsInput(const ImageName& source, const ImageName& destination, std::string* message);

// Reads a whole image. The raw forms need `columns` > 0 and take their lines from their size;
// `lines` > 0 must then agree. Image files know their size and ignore both. Dimensions are
// checked before anything is allocated.
bool ReadImage(const ImageName& name, long columns, long lines, Image* image, std::string* message);

// Writes the image in the named form; grey forms take a colour image through its luma, colour
// forms take a grey image as three equal channels. On failure no output is left behind.
// "index:" is not a destination.
bool WriteImage(const ImageName& name, const Image& image, std::string* message);

// Whether the PNG files written from now on favour speed over size (libpng's fast mode: no row
// filters, light compression): about twice as fast, larger for photographs, often smaller for
// quantized pictures. Off at the start of a process.
void SetFastPng(bool fast);

// Whether WriteImage keeps the destinations it wrote before pending when it writes the next, so
// that a signal removes them all: for a program whose result is several images, none of which
// should outlive an interrupted run. Off at the start: only the last destination is pending.
void KeepEarlierOutputs(bool keep);

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not ignored at start) that
// remove the regular files of the destination WriteImage wrote last, finished or not, then end
// the process as the signal would have: a run a signal ends leaves no output that looks like its
// result. A program calls it once at its start.
void RemoveOutputsOnSignal();

// Turns a colour image into its luma, (299 R + 587 G + 114 B + 500) / 1000 on the 8-bit
// samples; a grey image is left as it is.
void ConvertToGrey(Image* image);
