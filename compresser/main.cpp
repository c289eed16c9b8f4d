// Driver of compresser: options, the source, the coding, the file, the printout.
#include <cmath>
#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "compresser.h"
#include "image_files.h"

namespace {

int Fail(const std::string& message) {
    fprintf(stderr, "compresser : %s\n", message.c_str());
    return 1;
}

double EstimatedPsnr(double squaredError, double pixels) {
    return squaredError <= 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * pixels / squaredError);
}

int Run(int argc, char** argv) {
    RemoveOutputsOnSignal();
    OptionsOutcome outcome = ParseOptions(argc, argv);
    if (outcome != OptionsRun) {
        return outcome == OptionsHelp ? 0 : 1;
    }
    ImageName source;
    std::string message;
    if (!ParseImageName(settings.source, &source, &message)) {
        return Fail(message);
    }
    ImageName file = {KindGris, settings.file};
    if (OutputIsInput(source, file, &message)) {
        return Fail(message);
    }
    Image image;
    if (!ReadImage(source, settings.columns, 0, &image, &message)) {
        return Fail(message);
    }
    double pixels = static_cast<double>(image.width) * image.height;
    CodingRequest request;
    request.filter = settings.filter;
    request.levels = settings.levels;
    request.mode = settings.binary ? ModeBinary : ModeArithmetic;
    request.progress = isatty(2) ? stderr : nullptr;
    if (settings.bytes > 0) {
        request.fileBytes = settings.bytes;
    } else if (settings.rate > 0) {
        double bytes = std::floor(settings.rate * pixels / 8);
        request.fileBytes = bytes > 4e18 ? static_cast<int64_t>(4e18) : static_cast<int64_t>(bytes);
    } else {
        request.quality = settings.quality > 0 ? settings.quality : 50;
    }
    // A rate that leaves less than the header (0 bytes included) is no rate at all.
    if (settings.rate > 0 && request.fileBytes < kHeaderSize) {
        return Fail("taille demandee trop petite : " + std::to_string(request.fileBytes) +
                    " octets, l'en-tete en prend " + std::to_string(kHeaderSize));
    }
    CodingResult result;
    // A source held in regular files is let go while the coder works and read again at the
    // end, so that the picture and the coder's tables are never in memory together.
    bool readable = true;
    for (const std::string& path : ImageFiles(source)) {
        struct stat status;
        readable = readable && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }
    auto readAgain = [&](Image* again, std::string* problem) {
        return ReadImage(source, settings.columns, 0, again, problem);
    };
    bool coded = readable ? EncodeReleasingSource(&image, readAgain, request, &result, &message)
                          : EncodePicture(image, request, &result, &message);
    if (!coded) {
        return Fail(message);
    }
    FILE* output = CreateOutput(settings.file, "wb", &message);
    if (output == nullptr) {
        return Fail(message);
    }
    bool written = fwrite(result.file.data(), 1, result.file.size(), output) == result.file.size();
    if (!written) {
        Fail(settings.file + " : erreur ecriture");
    }
    if (!CloseOutput(output, settings.file, written, &message) || !written) {
        return written ? Fail(message) : 1;
    }
    for (const PlaneEnd& plane : result.planes) {
        fprintf(stderr, "plan %d : %lld octets, PSNR estime %.2f dB\n", plane.plane,
                static_cast<long long>(plane.bytes + kHeaderSize),
                EstimatedPsnr(plane.squaredError, pixels));
    }
    fprintf(stderr, "fichier : %lld octets, %.4f bpp, PSNR %.2f dB\n",
            static_cast<long long>(result.file.size()), 8.0 * result.file.size() / pixels,
            result.psnr);
    return 0;
}

} // namespace

// The coder's and decoder's tables are made as they are needed: a machine without the memory
// for a picture's size gets a message, not an abort.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs(isatty(2) ? "\r\033[K" : "", stderr); // the progress line, if any
        fputs("compresser : memoire insuffisante pour une image de cette taille\n", stderr);
        return 1;
    }
}
