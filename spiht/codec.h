// The codec around the engine: the file's header, the colour transform and weights, coding a
// picture into a file and decoding a file, or any prefix of it, back into a picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "images.h"
#include "ondelette.h"
#include "spiht.h"

// file_format.cpp. The header, 22 bytes, little-endian:
//   0  4  magic "TKWC"          10  4  columns of the picture
//   4  1  version (1)           14  4  lines of the picture
//   5  1  components (1 or 3)   18  4  bytes of stream that follow
//   6  1  filter (0 9/7, 1 5/3, 2 Haar)
//   7  1  levels
//   8  1  mode (0 arithmetic, 1 binary)
//   9  1  first plane (signed)
constexpr int kHeaderSize = 22;
// Version 2 chooses the contexts of the points by where their significant neighbours lie and
// starts the models from measured odds (contexts.h); version 1 files are still read.
constexpr int kFormatVersion = 2;

struct CodecHeader {
    int version = kFormatVersion;
    int components = 1;
    Filter filter = Filter97;
    int levels = 1;
    StreamMode mode = ModeArithmetic;
    int firstPlane = 0;
    long columns = 0;
    long lines = 0;
    int64_t streamLength = 0;
};

void WriteHeader(const CodecHeader& header, uint8_t* bytes);
// Checks every field; false with a message naming the first one that is wrong.
bool ReadHeader(const uint8_t* bytes, int64_t available, CodecHeader* header,
                std::string* message);
// The most levels a picture of this size takes: the coded block then stays within a few
// times the picture.
int MaxLevels(long columns, long lines);
// The levels used when none are asked: see the manual page for the rule.
int DefaultLevels(long columns, long lines);

// weights.cpp. Every coefficient of a component is coded multiplied by a weight, so that one
// threshold means about the same error in the picture for every subband and component: in
// arithmetic mode the norm of the subband's synthesis functions, and for colour the share of
// the component's error in the error of the three RGB channels. The decoder divides by it.
// Multiplies every coefficient of a component by its weight (coder); a coefficient that only
// shapes the extension beyond the picture becomes 0 (arithmetic mode).
void ApplyWeights(const Engine& engine, Filter filter, int component, float* block);
// Divides the coefficients of the LSP by their weights (decoder): the others are 0.
void RemoveWeights(const Engine& engine, Filter filter, int component, float* block);
// ReconstructComponent and RemoveWeights in one walk of the LSP, into a block of zeros: each
// point's value is written once, divided by its weight, with the same result.
void RebuildUnweighted(const Engine& engine, Filter filter, int component, float* block);

// colour.cpp. Colour pictures are coded as luma and two colour differences (the irreversible
// transform of RGB to YCbCr), luma less 128; grey ones as their samples less 128.
bool ChannelsEqual(const Image& image);
void GreyToBlock(const Image& image, const Geometry& geometry, float* block);
void ColourToBlocks(const Image& image, const Geometry& geometry, float* blocks[3]);
// Back to RGB in two steps, so that the three blocks and the picture are never all held: the
// 8-bit RGB pixels, column after column, into the memory of the luma block (blocks[0]), which
// the chroma blocks may then leave; then those pixels into the picture.
void BlocksToColumnPixels(float* const blocks[3], const Geometry& geometry);
void ColumnPixelsToImage(const unsigned char* pixels, const Geometry& geometry, Image* image);

// codec.cpp.
struct CodingRequest {
    Filter filter = Filter97;
    int levels = 0;                    // 0: the default for the size
    StreamMode mode = ModeArithmetic;
    int64_t fileBytes = 0;             // > 0: the whole file's size in bytes
    double quality = 0;                // > 0 (and no size): the PSNR to reach in dB
    bool keepCoefficients = false;     // for the tests: give back the held coefficients
    bool keepModels = false;           // give back the models as the coding left them
    int version = kFormatVersion;      // of the file written: 1 for the files of the first one
    bool evenOdds = false;             // start every model from even odds (to measure them)
    FILE* progress = nullptr;          // a terminal: one line rewritten as the work goes on
};

struct CodingResult {
    std::vector<uint8_t> file;      // header and stream
    CodecHeader header;
    std::vector<PlaneEnd> planes;   // the planes the file holds whole, as the coder noted them
    Image picture;                  // what the decoder rebuilds
    double psnr = 0;                // of the picture against the source
    std::vector<std::vector<float>> coefficients; // weighted, as the decoder holds them (when
                                                  // keepCoefficients is asked)
    std::vector<BitModel> models; // both component classes' models at the end of the coding
                                  // (when keepModels is asked)
    int prefixesTried = 0;        // prefixes decoded in the search for a quality
};

// Codes a picture; false with a message when it cannot be served.
bool EncodePicture(const Image& source, const CodingRequest& request, CodingResult* result,
                   std::string* message);

// As EncodePicture, for a source that can be read again: its samples are let go once the
// coder's blocks are made, so that they and the coder's tables are never held together, and
// `readAgain` brings them back once the tables are spent, before the picture is measured
// against them. False with a message when that fails or gives other samples (the source
// changed meanwhile).
bool EncodeReleasingSource(Image* source, const std::function<bool(Image*, std::string*)>& readAgain,
                           const CodingRequest& request, CodingResult* result,
                           std::string* message);

// Decodes the first `streamBytes` bytes of a stream (all that `stream` holds when it is
// shorter) into the picture and, when asked, the weighted coefficients.
void DecodeStream(const CodecHeader& header, const uint8_t* stream, int64_t streamBytes,
                  Image* picture, std::vector<std::vector<float>>* coefficients);

// PSNR in dB of two pictures of the same size over all their channels.
double PicturePsnr(const Image& reference, const Image& result);

// The two steps of DecodeStream. The decoder's passes over the first `streamBytes` bytes, noting
// the changes of the LSPs that more than `changesAfter` bytes decode when `changes` is given;
// then the picture from the engine's LSPs (and, when asked, the weighted coefficients), each of
// the engine's tables let go as soon as it is spent, the LSPs too unless `keepLsps`.
std::unique_ptr<Engine> DecodeLists(const CodecHeader& header, const uint8_t* stream,
                                    int64_t streamBytes, std::vector<LspChange>* changes,
                                    int64_t changesAfter);
void RebuildPicture(Engine* engine, const CodecHeader& header, Image* picture,
                    std::vector<std::vector<float>>* coefficients, bool keepLsps);

// quality_search.cpp.
// The LSPs of one decoding, and the changes made to them beyond a length `from`: the LSPs of
// any prefix between `from` and the length decoded are the held ones with the changes beyond
// that prefix undone, so that its picture comes with no decoding again.
struct HeldDecoding {
    std::unique_ptr<Engine> engine;
    std::vector<LspChange> changes;          // in the order the decoder made them
    std::vector<SignificantPoint> undone[3]; // the points whose entry is undone, latest on top
    int64_t from = 0;
    int64_t top = -1;   // the length decoded (none yet)
    size_t applied = 0; // the changes the LSPs hold now
};
// Decodes the first `top` bytes, noting the changes beyond `from`; only the LSPs are kept.
void HoldDecoding(const CodecHeader& header, const std::vector<uint8_t>& stream, int64_t from,
                  int64_t top, HeldDecoding* held);
// The held LSPs as a decoding of `length` bytes leaves them (from <= length <= top).
void MoveHeldDecoding(HeldDecoding* held, int64_t length);
// The shortest prefix of the stream whose picture reaches `goal` dB against the source, to
// within 1/4096 of the stream's length; the whole stream when it falls short. `notes` are the
// coder's notes of its error along the stream (passEnds).
int64_t QualityPrefix(const Image& source, const CodecHeader& header,
                      const std::vector<uint8_t>& stream, const std::vector<PlaneEnd>& notes,
                      double goal, double pixels, FILE* progress, int* trialCount);
