// Driver of convertir: options, names, the output-is-input check, read, write, the size.
#include <cstdio>

#include "convertir.h"
#include "images.h"

namespace {

// Fail returns 1, so main can return Fail(...) directly as its exit status.
int Fail(const std::string& message) {
    fprintf(stderr, "convertir : %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    RemoveOutputsOnSignal();
    OptionsOutcome outcome = ParseOptions(argc, argv);
    if (outcome != OptionsRun) {
        // Help gives status 0 and a refused command line gives 1.
        return outcome == OptionsHelp ? 0 : 1;
    }
    ImageName source, destination;
    std::string message;
    if (!ParseImageName(settings.source, &source, &message) ||
        !ParseImageName(settings.destination, &destination, &message)) {
        return Fail(message);
    }
    // An index image is refused only as a destination; as a source it goes on to ReadImage.
    if (destination.kind == KindIndex) {
        return Fail(settings.destination +
                    " : une image indexee est une source, pas une destination");
    }
    // This runs before ReadImage, so a destination naming the source is refused before anything is
    // read or written.
    if (OutputIsInput(source, destination, &message)) {
        return Fail(message);
    }
    Image image;
    if (!ReadImage(source, settings.columns, settings.lines, &image, &message) ||
        !WriteImage(destination, image, &message)) {
        return Fail(message);
    }
    // The size actually read is reported, which also covers a raw source whose lines came from its
    // length.
    fprintf(stderr, "colonnes=%ld lignes=%ld\n", image.width, image.height);
    return 0;
}
