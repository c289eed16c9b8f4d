// evaluer's settings, its methods, its points and the steps of its two modes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "images.h"

// How a method makes its points.
enum MethodKind { MethodCodec, MethodJpeg2000 };

struct Method {
    const char* name; // as -m and the files name it
    MethodKind kind;
    const char* filter; // the codec's -f
    bool binary;        // the codec's -b: the uncoded bits
};

// Every method, in the order of the files and the page; jpeg2000 is the reference.
extern const Method kMethods[];
extern const int kMethodCount;
int FindMethod(const std::string& name); // its index, -1 when unknown
int ReferenceMethod();                   // the index of jpeg2000

enum EvaluationMode {
    ModeWhole,   // the pictures on -j processes, then the gathering
    ModePicture, // -p: the per-picture step only, in this process
    ModeGather   // -g: the gathering only
};

struct EvaluationSettings {
    std::string folder = "evaluation"; // -o
    long jobs = 0;                     // -j (0: the number of processors)
    std::vector<double> rates;         // -r, increasing, in bits per pixel
    std::vector<int> methods;          // -m, indices into kMethods, in their order
    long levels = 0; // -n: wavelet levels of the codec and of JPEG 2000 (0: the codec's default)
    EvaluationMode mode = ModeWhole;
    std::vector<std::string> inputs; // pictures or folders (-g: folders of parts)
};

extern EvaluationSettings evaluation;

enum OptionsOutcome { OptionsRun, OptionsHelp, OptionsError };

OptionsOutcome ParseOptions(int argc, char** argv);

// The settings as the per-picture files record them, so that a file made with other rates,
// methods or levels is never taken for a result of this run.
std::string SettingsLine();

// A rate as the files print it (%g).
std::string RateText(double rate);

// One rate-distortion point, a line of points.tsv.
struct Point {
    std::string image; // the picture's file name, without its folder
    std::string method;
    double rate = 0; // asked, bits per pixel
    long long bytes = 0;
    double bpp = 0;  // spent: 8 bytes / pixels
    double psnr = 0; // infinite for a picture given back exactly
    double ssim = 0;
    double codingSeconds = 0;
    double decodingSeconds = 0;
    std::string made; // how: "codage" (its own coding) or "prefixe" (a prefix of a coding)
};

std::string PointLine(const Point& point);
bool ParsePointLine(const std::string& line, Point* point);

// Bjøntegaard figures of a test curve against a reference curve, each given by its points
// (bits per pixel, PSNR): the mean PSNR difference in dB at equal rate and the mean rate
// difference in % at equal PSNR, each over the overlap of the two curves, on piecewise cubic
// Hermite interpolants (monotone slopes) of PSNR against log10 rate and of log10 rate against
// PSNR. NaN when a curve has fewer than 2 usable points or the curves do not overlap.
struct BdFigures {
    double psnr;
    double rate;
};
BdFigures Bjontegaard(const std::vector<double>& referenceBpp,
                      const std::vector<double>& referencePsnr, const std::vector<double>& testBpp,
                      const std::vector<double>& testPsnr);

// The mean of a monotone piecewise cubic Hermite interpolant of the points (x strictly
// increasing, at least 2) over [low, high], which lies within their span.
double PchipMean(const std::vector<double>& x, const std::vector<double>& y, double low,
                 double high);

// JPEG 2000 through OpenJPEG: a codestream (irreversible 9/7, `levels` decomposition levels,
// one quality layer sized by the rate allocator for `bpp` bits per pixel, whole codestream) and
// its decoding.
bool CodeJpeg2000(const Image& image, int levels, double bpp, std::vector<unsigned char>* stream,
                  std::string* message);
bool DecodeJpeg2000(const std::vector<unsigned char>& stream, Image* image, std::string* message);

// Child processes: evaluer's own folder (where compresser and decompresser are built too), a
// program started with its standard error sent to a file ("" keeps evaluer's), the wait for it.
std::string OwnFolder();
constexpr int kMaxChildren = 1024; // the most children at once, and so the most -j
pid_t StartChild(const std::vector<std::string>& args, const std::string& errorPath);
// Waits for the child; its exit status, or 128 + the signal that ended it.
int WaitChild(pid_t pid);
// Runs a child to its end; the status as WaitChild gives it.
int RunChild(const std::vector<std::string>& args, const std::string& errorPath);
// Waits for any child; its pid (-1 when none is left) and its status as WaitChild gives it.
pid_t WaitAnyChild(int* status);
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are passed on to the children running, then end evaluer
// as they would have.
void ForwardSignalsToChildren();

// The per-picture step: every point of one picture, written to the folder's points/ as soon as
// they are known; a picture left out gets a file that says why. True when the picture's points
// were written (or were there already from an earlier run with the same settings).
// `reason` gets the message of a picture left out.
bool EvaluatePicture(const std::string& path, std::string* reason);

// The per-picture files of a picture: NAME.tsv holds its points, NAME.echec why it was left out.
std::string PointsFile(const std::string& name);
std::string FailureFile(const std::string& name);
std::string BaseName(const std::string& path);

// Whether the picture's points are already in the folder with this run's settings.
bool PictureDone(const std::string& name);

// Creates the folder and its points/; false with a message when it cannot.
bool PrepareFolder(std::string* message);

// The gathering: copies the per-picture files of the parts into the folder, then writes
// points.tsv, bjontegaard.tsv, the mean curves and their plots, and index.html from every
// per-picture file the folder holds. Prints the summary; returns the exit status.
int Gather(const std::vector<std::string>& parts);

// Progress on standard error: a line rewritten on a terminal, one line a picture otherwise.
void StartProgress(long pictures, long pointsPerPicture);
void ProgressPicture(const std::string& name, bool done, bool earlier, const std::string& reason);
void EndProgress();

// Writes text to a file through a temporary beside it and a rename, so that the file is
// either whole or absent; false with a message.
bool WriteWhole(const std::string& path, const std::string& text, std::string* message);
