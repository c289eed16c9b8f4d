// Measures the odds the models of a version-2 engine start from, and writes them as the source
// of initial_models.cpp. Each picture is coded at 0.5 bit per pixel with every model starting
// from even odds; for each context, the odds its model reached are averaged over the pictures
// on the logistic scale, each weighted by the decisions it saw. The count a model starts with
// is capped at kStartCount, so that a picture's own statistics soon outweigh the measured odds.
// usage: train_models OUTPUT PICTURE...
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "codec.h"
#include "image_files.h"

namespace {

constexpr int kStartCount = 24;

// The start of a model from the sums of its contexts' weighted log-odds of a 0.
BitModel StartingModel(double weightedLogOdds, double weight) {
    if (weight == 0) {
        return BitModel{};
    }
    double zero = 65536.0 / (1.0 + std::exp(-weightedLogOdds / weight));
    zero = std::fmin(65472.0, std::fmax(64.0, std::round(zero)));
    BitModel model;
    model.zero = static_cast<uint16_t>(zero);
    model.seen = static_cast<uint16_t>(weight < kStartCount ? weight : kStartCount);
    return model;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage : train_models SORTIE IMAGE...\n", stderr);
        return 1;
    }
    const size_t count = 2 * static_cast<size_t>(kContextCount);
    std::vector<double> logOdds(count, 0.0), weights(count, 0.0);
    for (int i = 2; i < argc; i++) {
        ImageName name;
        Image picture;
        std::string message;
        if (!ParseImageName(argv[i], &name, &message) || !ReadImage(name, 0, 0, &picture, &message)) {
            fprintf(stderr, "train_models : %s\n", message.c_str());
            return 1;
        }
        CodingRequest request;
        request.fileBytes = static_cast<int64_t>(picture.width * picture.height / 16);
        request.keepModels = true;
        request.evenOdds = true;
        CodingResult result;
        if (!EncodePicture(picture, request, &result, &message)) {
            fprintf(stderr, "train_models : %s : %s\n", argv[i], message.c_str());
            return 1;
        }
        for (size_t k = 0; k < count; k++) {
            const BitModel& model = result.models[k];
            if (model.seen == 0) {
                continue;
            }
            double zero = model.zero / 65536.0;
            logOdds[k] += model.seen * std::log(zero / (1 - zero));
            weights[k] += model.seen;
        }
    }
    FILE* output = fopen(argv[1], "w");
    if (output == nullptr) {
        fprintf(stderr, "train_models : %s : impossible d'ecrire\n", argv[1]);
        return 1;
    }
    fputs("// The odds the models of a version-2 engine start from, for the luma and the chroma "
          "class:\n// made by train_models (bench/train_models.sh) from the sample pictures; do "
          "not edit.\n#include \"spiht.h\"\n\nconst BitModel kInitialModels[2][kContextCount] = "
          "{\n",
          output);
    for (int set = 0; set < 2; set++) {
        fputs("    {\n", output);
        for (int context = 0; context < kContextCount; context++) {
            size_t k = static_cast<size_t>(set) * kContextCount + context;
            BitModel model = StartingModel(logOdds[k], weights[k]);
            fprintf(output, "%s{%u, %u},%s", context % 6 == 0 ? "        " : " ", model.zero,
                    model.seen, context % 6 == 5 || context + 1 == kContextCount ? "\n" : "");
        }
        fputs("    },\n", output);
    }
    fputs("};\n", output);
    return fclose(output) == 0 ? 0 : 1;
}
