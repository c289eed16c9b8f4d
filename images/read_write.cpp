// Reading and writing by name: each form goes to its own reader or writer.
#include <new>

#include "image_files.h"

bool ReadImage(const ImageName& name, long columns, long lines, Image* image,
               std::string* message) {
    switch (name.kind) {
    case KindPng:
        return ReadPng(name.path, image, message);
    case KindJpeg:
        return ReadJpeg(name.path, image, message);
    case KindPgm:
    case KindPpm:
        return ReadNetpbm(name.path, image, message);
    case KindGris:
        return ReadGrey(name.path, columns, lines, image, message);
    case KindPlans:
        return ReadPlanes(name.path, columns, lines, image, message);
    case KindIndex:
        return ReadIndexImage(name.path, columns, lines, image, message);
    }
    return Fail(message, name.path, "forme inconnue");
}

bool WriteImage(const ImageName& name, const Image& image, std::string* message) {
    // The files of the previous destination are done with; this one's stay removable by a signal
    // until the next write, so that a program ending on a signal leaves none of its outputs, even
    // one complete but not yet reported. A program that writes several keeps them all.
    if (!KeepingEarlierOutputs()) {
        ForgetOutputs();
    }
    bool grey = name.kind == KindGris || name.kind == KindPgm;
    bool colour = name.kind == KindPlans || name.kind == KindPpm;
    if (name.kind == KindIndex) {
        return Fail(message, "index:" + name.path,
                    "une image indexee est une source, pas une destination");
    }
    // The image is copied only when its channels must change for the form.
    Image converted;
    const Image* written = &image;
    if ((grey && image.channels == 3) || (colour && image.channels == 1)) {
        try {
            converted = image;
            if (grey) {
                ConvertToGrey(&converted);
            } else {
                ConvertToColour(&converted);
            }
        } catch (const std::bad_alloc&) {
            return Fail(message, name.path, "memoire insuffisante pour convertir l'image");
        }
        written = &converted;
    }
    bool ok = false;
    switch (name.kind) {
    case KindPng:
        ok = WritePng(name.path, *written, message);
        break;
    case KindJpeg:
        ok = WriteJpeg(name.path, *written, message);
        break;
    case KindPgm:
    case KindPpm:
        ok = WriteNetpbm(name.path, *written, message);
        break;
    case KindGris:
        ok = WriteGrey(name.path, *written, message);
        break;
    case KindPlans:
        ok = WritePlanes(name.path, *written, message);
        break;
    case KindIndex:
        break;
    }
    return ok;
}
