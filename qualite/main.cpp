// Driver of qualite: options, the two images, their sizes, the figures.
#include <cstdio>
#include <system_error>
#include <thread>

#include "qualite.h"

namespace {

int Fail(const std::string& message) {
    fprintf(stderr, "qualite : %s\n", message.c_str());
    return 1;
}

// One image to read: its name as typed, and what the reading gave.
struct Load {
    std::string text;
    Image image;
    std::string message;
    bool loaded = false;
};

void RunLoad(Load* load) {
    ImageName name;
    load->loaded = ParseImageName(load->text, &name, &load->message) &&
                   ReadImage(name, settings.columns, settings.lines, &load->image, &load->message);
}

} // namespace

int main(int argc, char** argv) {
    OptionsOutcome outcome = ParseOptions(argc, argv);
    if (outcome != OptionsRun) {
        return outcome == OptionsHelp ? 0 : 1;
    }
    // Decoding dominates the time of a pair of compressed files, and the two do not depend on
    // each other: the result is read on a second thread while this one reads the reference.
    // Without a thread to be had, the two are read in turn.
    Load referenceLoad, resultLoad;
    referenceLoad.text = settings.reference;
    resultLoad.text = settings.result;
    std::thread second;
    try {
        second = std::thread(RunLoad, &resultLoad);
    } catch (const std::system_error&) {
        RunLoad(&resultLoad);
    }
    RunLoad(&referenceLoad);
    if (second.joinable()) {
        second.join();
    }
    if (!referenceLoad.loaded) {
        return Fail(referenceLoad.message);
    }
    if (!resultLoad.loaded) {
        return Fail(resultLoad.message);
    }
    Image& reference = referenceLoad.image;
    Image& result = resultLoad.image;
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
    if (settings.tabSeparated) {
        PrintScriptLines(figures);
    } else {
        PrintTable(figures);
    }
    return 0;
}
