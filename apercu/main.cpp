// Driver of apercu: options, names, the output-is-input checks, read, the command's step.
#include <cstdio>

#include "apercu.h"
#include "image_files.h"

namespace {

// Prints the message after the program name on standard error and gives status 1, so every step
// can simply return Fail(...).
int Fail(const std::string& message) {
    fprintf(stderr, "apercu : %s\n", message.c_str());
    return 1;
}

// The name is parsed first because ReadImage needs it, and raw kinds need the columns from -c. The
// first failure leaves its message.
bool Read(const std::string& text, ImageName* name, Image* image, std::string* message) {
    return ParseImageName(text, name, message) &&
           ReadImage(*name, settings.columns, 0, image, message);
}

// Refuses a destination that is one of the sources, or an image name that is no destination.
bool Refused(const std::vector<ImageName>& sources, const ImageName& destination,
             std::string* message) {
    if (destination.kind == KindIndex) {
        *message = destination.path + " : une image indexee est une source, pas une destination";
        return true;
    }
    // OutputIsInput writes the message itself when it refuses, and the first matching source ends
    // the search.
    for (const ImageName& source : sources) {
        if (OutputIsInput(source, destination, message)) {
            return true;
        }
    }
    return false;
}

int Detail() {
    ImageName name;
    Image image;
    std::string message;
    if (!Read(settings.names[0], &name, &image, &message)) {
        return Fail(message);
    }
    // Detail is measured on grey levels, so a colour picture becomes one channel before the
    // search.
    ConvertToGrey(&image);
    Corner corner = MostDetailedSquare(image, settings.side);
    // The corner goes to standard error in the "X=.. Y=.." form the help announces.
    fprintf(stderr, "X=%ld Y=%ld\n", corner.x, corner.y);
    return 0;
}

int Views() {
    ImageName source, whole, reduced, crop;
    std::string message;
    if (!ParseImageName(settings.names[0], &source, &message) ||
        !ParseImageName(settings.names[1], &whole, &message) ||
        !ParseImageName(settings.names[2], &reduced, &message) ||
        !ParseImageName(settings.names[3], &crop, &message)) {
        return Fail(message);
    }
    // Checks the pairs (1,2), (1,3) and (2,3): two destinations with the same text would overwrite
    // each other.
    for (int i = 1; i <= 3; i++) {
        for (int j = i + 1; j <= 3; j++) {
            if (settings.names[i] == settings.names[j]) {
                return Fail(settings.names[i] + " : deux destinations portent ce nom");
            }
        }
    }
    if (Refused({source}, whole, &message) || Refused({source}, reduced, &message) ||
        Refused({source}, crop, &message)) {
        return Fail(message);
    }
    Image image;
    if (!ReadImage(source, settings.columns, 0, &image, &message)) {
        return Fail(message);
    }
    // Cropped needs the corner inside the image and then cuts the square at the edge. For example,
    // x=1000 on an 800-column image is refused here.
    if (settings.x >= image.width || settings.y >= image.height) {
        return Fail("le coin " + std::to_string(settings.x) + ", " + std::to_string(settings.y) +
                    " est hors de l'image (" + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + ")");
    }
    // For example, 1920 columns with -L 720 give factor 3 and a copy of 640 columns.
    long factor = ReductionFactor(image.width, settings.largest);
    Image small = Reduced(image, factor);
    Image square = Cropped(image, Corner{settings.x, settings.y}, settings.side);
    // The whole picture is the large file one opens on demand: written fast. The two views are
    // what the page loads: written small. The three are one result: a failure or a signal
    // leaves none of them.
    KeepEarlierOutputs(true);
    SetFastPng(true);
    bool ok = WriteImage(whole, image, &message);
    SetFastPng(false);
    // written counts the destinations finished in order, whole then reduced, so the cleanup below
    // removes only files this run wrote.
    int written = ok ? 1 : 0;
    if (ok && (ok = WriteImage(reduced, small, &message))) {
        written = 2;
    }
    if (ok && !WriteImage(crop, square, &message)) {
        ok = false;
    }
    if (!ok) {
        // written is at most 2, so the list needs only the first two destinations. Every file
        // ImageFiles lists for each of them is removed.
        const ImageName* destinations[] = {&whole, &reduced};
        for (int i = 0; i < written; i++) {
            for (const std::string& file : ImageFiles(*destinations[i])) {
                RemoveOutput(file);
            }
        }
        return Fail(message);
    }
    fprintf(stderr, "facteur=%ld colonnes=%ld lignes=%ld\n", factor, small.width, small.height);
    return 0;
}

int Histogram() {
    ImageName original, result;
    std::string message;
    if (!ParseImageName(settings.names[0], &original, &message) ||
        !ParseImageName(settings.names[1], &result, &message)) {
        return Fail(message);
    }
    // The text file is checked against the inputs as a raw grey file of that name would be.
    ImageName table{KindGris, settings.names[2]};
    if (Refused({original, result}, table, &message)) {
        return Fail(message);
    }
    Image before, after;
    if (!ReadImage(original, settings.columns, 0, &before, &message) ||
        !ReadImage(result, settings.columns, 0, &after, &message)) {
        return Fail(message);
    }
    // Pairs are taken pixel by pixel at the same position, so images of unequal size are refused
    // before JointHistogram.
    if (before.width != after.width || before.height != after.height) {
        return Fail("les deux images n'ont pas la meme taille (" + std::to_string(before.width) +
                    " x " + std::to_string(before.height) + " et " + std::to_string(after.width) +
                    " x " + std::to_string(after.height) + ")");
    }
    // The conversion comes after the size check, and JointHistogram reads one sample per pixel,
    // which needs one channel in both images.
    ConvertToGrey(&before);
    ConvertToGrey(&after);
    if (!WriteHistogram(settings.names[2], JointHistogram(before, after), &message)) {
        return Fail(message);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Called first, before any output is opened.
    RemoveOutputsOnSignal();
    OptionsOutcome outcome = ParseOptions(argc, argv);
    // Help gives status 0 and an error gives 1. In both cases ParseOptions has already printed its
    // text.
    if (outcome != OptionsRun) {
        return outcome == OptionsHelp ? 0 : 1;
    }
    switch (settings.command) {
    case CommandDetail:
        return Detail();
    case CommandViews:
        return Views();
    case CommandHistogram:
        return Histogram();
    }
    // Reached only when settings.command holds none of the three values; ParseOptions always sets
    // one of them.
    return 1;
}
