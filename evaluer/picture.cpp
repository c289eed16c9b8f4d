// The per-picture step: every method at every rate on one picture, its points written whole to
// the folder's points/ as soon as they are known.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "codec.h"
#include "evaluer.h"
#include "figures.h"

namespace {

// Elapsed seconds on the steady clock, which a change of the wall clock does not move.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Fills the point's quality figures: the result against the original, as qualite measures
// them (a grey result against a colour original on luma).
bool Measure(const Image& original, Image result, Point* point, std::string* message) {
    if (result.width != original.width || result.height != original.height) {
        *message = point->method + " a " + RateText(point->rate) +
                   " bpp : l'image decodee n'a pas la taille de l'original";
        return false;
    }
    // A copy, so that converting it to grey leaves the caller's original intact for the other
    // methods. The result is already taken by value for the same reason.
    Image reference = original;
    if (reference.channels != result.channels) {
        ConvertToGrey(&reference);
        ConvertToGrey(&result);
    }
    QualityFigures figures = MeasureQuality(reference, result);
    // PSNR comes from the mean squared error over all channels. SSIM is taken from the same
    // measurement.
    point->psnr = Psnr(figures.all.meanSquared);
    point->ssim = figures.ssim;
    return true;
}

// The codec: one coding at the highest rate, then every rate decoded from a prefix of it, in
// this process with the codec's own units: what compresser -t and decompresser -t give.
bool CodecPoints(const Image& original, const Method& method, int levels,
                 std::vector<Point>* points, std::string* message) {
    // Doubles, so width times height cannot overflow an int.
    double pixels = static_cast<double>(original.width) * static_cast<double>(original.height);
    CodingRequest request;
    // The budget for the highest rate, since ParseRates keeps the rates increasing. For 512 x 512
    // at 2 bpp it is 262144 * 2 / 8 = 65536 bytes.
    request.fileBytes = static_cast<int64_t>(std::floor(evaluation.rates.back() * pixels / 8));
    FilterFromText(method.filter, &request.filter); // every method names a known filter
    request.levels = levels;
    request.mode = method.binary ? ModeBinary : ModeArithmetic;
    CodingResult coded;
    auto start = std::chrono::steady_clock::now();
    if (!EncodePicture(original, request, &coded, message)) {
        *message = std::string(method.name) + " : " + *message;
        return false;
    }
    double codingSeconds = Seconds(start);
    // The coded file may be shorter than the budget it was given.
    long long size = static_cast<long long>(coded.file.size());
    for (size_t r = 0; r < evaluation.rates.size(); r++) {
        Point point;
        point.method = method.name;
        point.rate = evaluation.rates[r];
        // For 512 x 512 at 0.1 bpp this is floor(3276.8) = 3276 bytes. The clamp below makes any
        // rate beyond the file's real size decode the whole file.
        long long bytes = static_cast<long long>(std::floor(point.rate * pixels / 8));
        point.bytes = bytes < size ? bytes : size;
        point.bpp = 8.0 * static_cast<double>(point.bytes) / pixels;
        // Only the last rate is an actual coding; the other rates are prefixes of it. Every point
        // therefore repeats the time of the one encode.
        point.codingSeconds = codingSeconds;
        point.made = r + 1 == evaluation.rates.size() ? "codage" : "prefixe";
        // A prefix must hold the whole header. The header itself is passed separately, and the
        // stream handed to the decoder starts just after it.
        if (point.bytes < kHeaderSize) {
            *message = std::string(method.name) + " a " + RateText(point.rate) +
                       " bpp : moins d'octets que l'en-tete n'en prend (" +
                       std::to_string(kHeaderSize) + ")";
            return false;
        }
        Image result;
        start = std::chrono::steady_clock::now();
        DecodeStream(coded.header, coded.file.data() + kHeaderSize, point.bytes - kHeaderSize,
                     &result, nullptr);
        point.decodingSeconds = Seconds(start);
        if (!Measure(original, result, &point, message)) {
            return false;
        }
        points->push_back(point);
    }
    return true;
}

// JPEG 2000: one codestream a rate, coded and decoded in memory.
bool Jpeg2000Points(const Image& original, const Method& method, int levels,
                    std::vector<Point>* points, std::string* message) {
    // Each rate is coded and decoded on its own, so these times are per rate. The byte count is
    // whatever the codestream takes, not a computed budget.
    double pixels = static_cast<double>(original.width) * static_cast<double>(original.height);
    for (double rate : evaluation.rates) {
        Point point;
        point.method = method.name;
        point.rate = rate;
        point.made = "codage";
        std::vector<unsigned char> stream;
        auto start = std::chrono::steady_clock::now();
        // Any failure ends this picture. Points already pushed are discarded by EvaluatePicture.
        if (!CodeJpeg2000(original, levels, rate, &stream, message)) {
            return false;
        }
        point.codingSeconds = Seconds(start);
        point.bytes = static_cast<long long>(stream.size());
        point.bpp = 8.0 * static_cast<double>(point.bytes) / pixels;
        Image result;
        start = std::chrono::steady_clock::now();
        if (!DecodeJpeg2000(stream, &result, message)) {
            return false;
        }
        point.decodingSeconds = Seconds(start);
        if (!Measure(original, result, &point, message)) {
            return false;
        }
        points->push_back(point);
    }
    return true;
}

bool MakePoints(const std::string& path, std::vector<Point>* points,
                std::string* reason) {
    ImageName name;
    Image original;
    if (!ParseImageName(path, &name, reason)) {
        return false;
    }
    // These raw kinds do not carry their dimensions, so they cannot be read here.
    if (name.kind == KindGris || name.kind == KindPlans || name.kind == KindIndex) {
        *reason = path + " : une image brute n'a pas de taille, convertissez-la d'abord";
        return false;
    }
    if (!ReadImage(name, 0, 0, &original, reason)) {
        return false;
    }
    // The codec's own rule: its default levels for the size, and no more levels than the
    // shorter side's log2 (which JPEG 2000 needs as well).
    int levels = evaluation.levels > 0 ? static_cast<int>(evaluation.levels)
                                       : DefaultLevels(original.width, original.height);
    // If -n asks for more levels than this picture allows, the picture is refused rather than
    // measured with fewer levels.
    int most = MaxLevels(original.width, original.height);
    if (levels > most) {
        *reason = path + " : image trop petite pour " + std::to_string(levels) + " niveaux (" +
                  std::to_string(original.width) + " x " + std::to_string(original.height) +
                  ", au plus " + std::to_string(most) + ")";
        return false;
    }
    // Methods run in evaluation.methods order. The first failure stops the picture, and its reason
    // is prefixed with the path.
    for (int m : evaluation.methods) {
        const Method& method = kMethods[m];
        bool made = method.kind == MethodJpeg2000
                        ? Jpeg2000Points(original, method, levels, points, reason)
                        : CodecPoints(original, method, levels, points, reason);
        if (!made) {
            *reason = path + " : " + *reason;
            return false;
        }
    }
    return true;
}

} // namespace

// Points files are keyed by BaseName. If an existing file's first line equals the current
// SettingsLine, the picture is skipped and any stale failure file is removed.
bool EvaluatePicture(const std::string& path, std::string* reason) {
    std::string name = BaseName(path);
    if (PictureDone(name)) {
        remove(FailureFile(name).c_str());
        return true;
    }
    std::vector<Point> points;
    bool made = MakePoints(path, &points, reason);
    if (made) {
        // The settings line goes first, so PictureDone can recognise the file on a later run. Each
        // point then takes one line.
        std::string text = SettingsLine() + "\n";
        for (Point& point : points) {
            point.image = name;
            text += PointLine(point) + "\n";
        }
        // The file appears only once it is complete, so a run cut short never leaves a file that
        // PictureDone accepts.
        if (WriteWhole(PointsFile(name), text, reason)) {
            remove(FailureFile(name).c_str());
            return true;
        }
        return false;
    }
    // The points file is removed so that a later run measures the picture again. The failure file
    // records the settings and the reason. Its own write error is dropped so that *reason still
    // holds the original failure.
    std::string unused;
    remove(PointsFile(name).c_str());
    WriteWhole(FailureFile(name), SettingsLine() + "\n" + *reason + "\n", &unused);
    return false;
}
