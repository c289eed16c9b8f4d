// Image names: a prefix names a raw form, otherwise the extension names the file format; the
// files a name stands for.
#include <cctype>
#include <sys/stat.h>

#include "image_files.h"
#include "plane_set.h"

namespace {

// A text shorter than the prefix compares unequal, so a bare "gris" does not match; the match is
// case-sensitive, so "GRIS:x" falls through to the extension test. `rest` is set only on a match.
bool HasPrefix(const std::string& text, const char* prefix, std::string* rest) {
    std::string start = prefix;
    if (text.compare(0, start.size(), start) != 0) {
        return false;
    }
    *rest = text.substr(start.size());
    return true;
}

// The extension after the last dot of the last path component, in lower case.
std::string Extension(const std::string& path) {
    // A dot before the last slash belongs to a directory: "d.png/photo" has no extension and
    // "photo." has an empty one, and both are then refused as unknown forms.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

} // namespace

// Prefixes are tried before extensions, so "gris:a.png" names a raw grey file called "a.png"; an
// image file keeps the whole text as its path.
bool ParseImageName(const std::string& text, ImageName* name, std::string* message) {
    std::string rest;
    ImageKind kind;
    if (HasPrefix(text, "gris:", &rest)) {
        kind = KindGris;
    } else if (HasPrefix(text, "plans:", &rest)) {
        kind = KindPlans;
    } else if (HasPrefix(text, "index:", &rest)) {
        kind = KindIndex;
    } else {
        rest = text;
        std::string extension = Extension(text);
        if (extension == "png") {
            kind = KindPng;
        } else if (extension == "jpg" || extension == "jpeg") {
            kind = KindJpeg;
        } else if (extension == "pgm") {
            kind = KindPgm;
        } else if (extension == "ppm") {
            kind = KindPpm;
        } else {
            *message = text + " : forme inconnue (extensions .png, .jpg, .jpeg, .pgm, .ppm, ou "
                              "prefixes gris:, plans:, index:)";
            return false;
        }
    }
    // A plane set or an index image may have an empty base name (the bare suffixes); a file
    // may not.
    if (rest.empty() && kind == KindGris) {
        *message = text + " : nom de fichier vide";
        return false;
    }
    name->kind = kind;
    name->path = rest;
    return true;
}

// Every kind but plans: and index: stands for its single path, a gris: file included.
std::vector<std::string> ImageFiles(const ImageName& name) {
    if (name.kind == KindPlans) {
        PlaneSetNames files = BuildFileNames(name.path.c_str());
        return {files.red, files.green, files.blue};
    }
    if (name.kind == KindIndex) {
        PlaneSetNames files = BuildFileNames(name.path.c_str());
        return {files.index, files.palette};
    }
    return {name.path};
}

// Device and inode catch one file under two spellings or through a hard link, such as "./a.png"
// and "a.png". A destination that does not exist yet cannot be an input and is skipped, as is a
// source file that cannot be stat'ed; the first match ends the search.
bool OutputIsInput(const ImageName& source, const ImageName& destination, std::string* message) {
    for (const std::string& output : ImageFiles(destination)) {
        struct stat out;
        if (stat(output.c_str(), &out) != 0) {
            continue;
        }
        for (const std::string& input : ImageFiles(source)) {
            struct stat in;
            if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
                in.st_ino == out.st_ino) {
                *message = output + " : fichier de sortie identique au fichier d'entree";
                return true;
            }
        }
    }
    return false;
}
