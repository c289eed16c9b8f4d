// What every reader of the image unit promises, checked on each fuzz input: an image read is
// whole and within the limit, a refusal says why, and a small image read from a file survives
// a write and a read in a lossless form unchanged.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "image_files.h"

inline void Require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "broken promise: %s\n", what);
        abort();
    }
}

// `written` is the destination of the round trip ("x.pgm", "x.png"...), or null for none.
inline void CheckRead(bool ok, const Image& image, const std::string& message,
                      const char* written) {
    if (!ok) {
        Require(!message.empty(), "a refusal carries a message");
        return;
    }
    Require(image.channels == 1 || image.channels == 3, "1 or 3 channels");
    Require(image.width > 0 && image.height > 0, "a non-empty image");
    Require(image.width <= kMaxPixels && image.height <= kMaxPixels / image.width,
            "within the pixel limit");
    Require(image.samples.size() == static_cast<size_t>(image.width) * image.height *
                                        static_cast<size_t>(image.channels),
            "every sample present");
    // Larger images would slow the fuzzer down for little more coverage.
    if (written == nullptr || image.width * image.height > 4096) {
        return;
    }
    ImageName name;
    std::string text;
    Require(ParseImageName(written, &name, &text), "the round-trip name parses");
    name.path = FuzzPath(name.path.c_str());
    Require(WriteImage(name, image, &text), "a read image is written");
    Image back;
    Require(ReadImage(name, image.width, image.height, &back, &text), "a written image is read");
    Require(back.width == image.width && back.height == image.height &&
                back.channels == image.channels && back.samples == image.samples,
            "the round trip keeps every sample");
}
