// qualite's printouts on standard error: the table for people and the two lines for scripts.
#include <cmath>
#include <cstdio>

#include "qualite.h"

namespace {

// The widths 10, 14, 14, 12 and 10 match the header of PrintTable; PSNR goes through PsnrText so
// that "inf" for identical images fits the same column.
void PrintRow(const char* label, const ErrorFigures& figures) {
    fprintf(stderr, "%-10s %14lld %14.6f %12s %10d\n", label, figures.samples, figures.meanSquared,
            PsnrText(figures.meanSquared).c_str(), figures.largest);
}

} // namespace

void PrintTable(const QualityFigures& figures) {
    fprintf(stderr, "%-10s %14s %14s %12s %10s\n", "canal", "echantillons", "eqm", "psnr (dB)",
            "ecart max");
    // Any count other than 3 is printed as a single grey row.
    if (figures.channels == 3) {
        const char* names[3] = {"rouge", "vert", "bleu"};
        for (int c = 0; c < 3; c++) {
            PrintRow(names[c], figures.channel[c]);
        }
    } else {
        PrintRow("gris", figures.channel[0]);
    }
    PrintRow("ensemble", figures.all);
    // Ssim gives NaN when either side is under 11, so the table says so rather than printing nan.
    if (std::isnan(figures.ssim)) {
        fprintf(stderr, "ssim (luminance) : non defini (image de moins de 11 x 11)\n");
    } else {
        fprintf(stderr, "ssim (luminance) : %.6f\n", figures.ssim);
    }
}

// Only the figures of all channels together: a header line, then one line of values whose last tab
// is followed by SSIM or "nan".
void PrintScriptLines(const QualityFigures& figures) {
    const ErrorFigures& all = figures.all;
    fprintf(stderr, "echantillons\teqm\tpsnr\tecart_max\tssim\n");
    fprintf(stderr, "%lld\t%.6f\t%s\t%d\t", all.samples, all.meanSquared,
            PsnrText(all.meanSquared).c_str(), all.largest);
    if (std::isnan(figures.ssim)) {
        fprintf(stderr, "nan\n");
    } else {
        fprintf(stderr, "%.6f\n", figures.ssim);
    }
}
