// Driver of qualite: options, the two images, their sizes, the figures.
#include <cstdio>

#include "qualite.h"

namespace {

int Fail(const std::string& message) {
    fprintf(stderr, "qualite : %s\n", message.c_str());
    return 1;
}

bool Load(const std::string& text, Image* image, std::string* message) {
    ImageName name;
    return ParseImageName(text, &name, message) &&
           ReadImage(name, settings.columns, settings.lines, image, message);
}

} // namespace

int main(int argc, char** argv) {
    OptionsOutcome outcome = ParseOptions(argc, argv);
    if (outcome != OptionsRun) {
        return outcome == OptionsHelp ? 0 : 1;
    }
    Image reference, result;
    std::string message;
    if (!Load(settings.reference, &reference, &message) ||
        !Load(settings.result, &result, &message)) {
        return Fail(message);
    }
    if (reference.width != result.width || reference.height != result.height) {
        return Fail("tailles differentes : " + settings.reference + " a " +
                    std::to_string(reference.width) + " colonnes et " +
                    std::to_string(reference.height) + " lignes, " + settings.result + " a " +
                    std::to_string(result.width) + " colonnes et " + std::to_string(result.height) +
                    " lignes");
    }
    // A grey image against a colour one is compared on luma: the colour one through its luma.
    if (reference.channels != result.channels) {
        ConvertToGrey(&reference);
        ConvertToGrey(&result);
    }
    QualityFigures figures = MeasureQuality(reference, result);
    if (settings.table) {
        PrintScriptLines(figures);
    } else {
        PrintTable(figures);
    }
    return 0;
}
