// Progress on standard error: on a terminal one line rewritten in place (pictures done, points a
// second, time left); in a pipe or a log one line a picture.
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "evaluer.h"

namespace {

struct Progress {
    long pictures = 0;
    long pointsPerPicture = 0;
    long done = 0;     // pictures finished, well or not
    long measured = 0; // of which those this run computed (not found done already)
    bool terminal = false;
    std::chrono::steady_clock::time_point start;
} progress;

} // namespace

void StartProgress(long pictures, long pointsPerPicture) {
    progress = Progress();
    progress.pictures = pictures;
    progress.pointsPerPicture = pointsPerPicture;
    progress.terminal = isatty(2) != 0;
    progress.start = std::chrono::steady_clock::now();
    if (progress.terminal) {
        fprintf(stderr, "evaluer : 0/%ld images", pictures);
        fflush(stderr);
    }
}

void ProgressPicture(const std::string& name, bool done, bool earlier, const std::string& reason) {
    progress.done++;
    if (!earlier) {
        progress.measured++;
    }
    if (!done) {
        fprintf(stderr, "%sevaluer : laissee de cote : %s\n", progress.terminal ? "\r\033[K" : "",
                reason.c_str());
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    if (progress.terminal) {
        double perSecond =
            seconds > 0 ? progress.measured * progress.pointsPerPicture / seconds : 0;
        long left = progress.measured > 0 ? static_cast<long>(seconds / progress.measured *
                                                              (progress.pictures - progress.done))
                                          : 0;
        fprintf(stderr, "\r\033[Kevaluer : %ld/%ld images, %.1f points/s, reste %ld:%02ld",
                progress.done, progress.pictures, perSecond, left / 60, left % 60);
        fflush(stderr);
    } else if (done) {
        fprintf(stderr, "evaluer : [%ld/%ld] %s : %s\n", progress.done, progress.pictures,
                name.c_str(), earlier ? "deja faite" : "faite");
    }
}

void EndProgress() {
    if (progress.terminal) {
        fprintf(stderr, "\n");
    }
}
