// Grey from colour by the integer luma of the stored samples, and colour from grey.
#include "image_files.h"

void ConvertToGrey(Image* image) {
    if (image->channels != 3) {
        return;
    }
    size_t pixels = static_cast<size_t>(image->width) * image->height;
    unsigned char* samples = image->samples.data();
    // In place: pixel i is read at 3i, which is never behind the write at i.
    for (size_t i = 0; i < pixels; i++) {
        const unsigned char* rgb = samples + 3 * i;
        samples[i] =
            static_cast<unsigned char>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
    }
    image->samples.resize(pixels);
    image->channels = 1;
}

void ConvertToColour(Image* image) {
    if (image->channels != 1) {
        return;
    }
    size_t pixels = static_cast<size_t>(image->width) * image->height;
    std::vector<unsigned char> colour(pixels * 3);
    for (size_t i = 0; i < pixels; i++) {
        colour[3 * i] = colour[3 * i + 1] = colour[3 * i + 2] = image->samples[i];
    }
    image->samples.swap(colour);
    image->channels = 3;
}
