// The gathering: every per-picture file of the folder (and of the parts) into the file of all
// points, the Bjøntegaard figures, the mean curves with their plots, and the page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "evaluer.h"

namespace {

// A picture left out, as its .echec file records it: the file name without ".echec" and the single
// line that follows the settings line.
struct Failure {
    std::string image;
    std::string reason;
};

// Gives the names of a folder sorted bytewise, so every pass over points/ sees the same order. A
// folder that cannot be opened gives an empty list rather than an error. "." and ".." come back
// too, and callers drop them through the extension test.
std::vector<std::string> SortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// True only when text is strictly longer than end. So a file named just ".tsv" is never taken, and
// the later substr that cuts the extension never leaves an empty picture name.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives the whole file, bytes unchanged. A file that cannot be read gives an empty string, which
// the gathering then sees as an empty first line.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text up to its first newline. When there is none, npos as the length takes all of it.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Copies the per-picture files of a part into the folder; a picture the folder already holds
// keeps the folder's file.
bool CopyPart(const std::string& part, std::string* message) {
    // The part must hold a points/ folder. Opening it first tells a missing folder apart from an
    // empty one, which SortedEntries would give alike as no names.
    std::string from = part + "/points";
    DIR* dir = opendir(from.c_str());
    if (dir == nullptr) {
        *message = "pas de resultats par image dans " + part + " (" + from + " manque)";
        return false;
    }
    closedir(dir);
    for (const std::string& entry : SortedEntries(from)) {
        if (!EndsWith(entry, ".tsv") && !EndsWith(entry, ".echec")) {
            continue;
        }
        // The folder's own file wins, so gathering the same part twice, or parts that overlap,
        // never overwrites a result. Among the parts, the first one named that holds a picture's
        // file wins.
        std::string to = evaluation.folder + "/points/" + entry;
        std::ifstream present(to);
        if (present.good()) {
            continue;
        }
        // Each copy goes through WriteWhole, so an interrupted gathering leaves it whole or
        // absent. The first failure stops all copying with its message.
        if (!WriteWhole(to, ReadText(from + "/" + entry), message)) {
            return false;
        }
    }
    return true;
}

// Four decimals for finite values, e.g. 1.23456 gives "1.2346". NaN and both infinities print as
// "nan".
std::string Figure(double value) {
    if (!std::isfinite(value)) {
        return "nan";
    }
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Picture names, reasons and the settings line pass through this before they go into the page.
// Only &, <, > and " are replaced.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Written as courbes.gp. moyennes.tsv is read as tab-separated blocks, one per method, each begun
// by the method's name line. columnheader(1) turns that line into the curve's title, and
// STATS_blocks counts the blocks so the loop draws every method present.
const char* const kPlotScript =
    "# The mean curves of evaluer: PSNR and SSIM against bits per pixel, one curve a method.\n"
    "# Usage: gnuplot -c courbes.gp moyennes.tsv psnr.svg ssim.svg\n"
    "set terminal svg size 720,440 font 'DejaVu Sans,11' background '#ffffff'\n"
    "set datafile separator '\\t'\n"
    "set termoption noenhanced\n"
    "stats ARG1 using 1 nooutput\n"
    "set xlabel 'bits per pixel'\n"
    "set logscale x\n"
    "set autoscale xfix\n"
    "set xtics (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 4, 8, 16, 32, 64)\n"
    "set key bottom right\n"
    "set grid\n"
    "set output ARG2\n"
    "set ylabel 'mean PSNR (dB)'\n"
    "plot for [i = 0:STATS_blocks - 1] ARG1 index i using 1:2 with linespoints pt 7 ps 0.6 \\\n"
    "     lw 2 title columnheader(1)\n"
    "set output ARG3\n"
    "set ylabel 'mean SSIM'\n"
    "plot for [i = 0:STATS_blocks - 1] ARG1 index i using 1:3 with linespoints pt 7 ps 0.6 \\\n"
    "     lw 2 title columnheader(1)\n";

} // namespace

// The folder is prepared before the parts are copied into it, and every copy is done before
// points/ is read. So the outputs cover the parts' files and the folder's own alike.
int Gather(const std::vector<std::string>& parts) {
    std::string message;
    if (!PrepareFolder(&message)) {
        fprintf(stderr, "evaluer : %s\n", message.c_str());
        return 1;
    }
    for (const std::string& part : parts) {
        if (!CopyPart(part, &message)) {
            fprintf(stderr, "evaluer : %s\n", message.c_str());
            return 1;
        }
    }

    // The per-picture files, in the order of their names; only those made with the settings of
    // this run (with -g, of the first file) are taken.
    std::string folder = evaluation.folder;
    // Outside -g, the run's own settings line is the filter. With -g it starts empty, so the first
    // per-picture file in name order sets it. Files whose first line differs are counted in
    // otherSettings and skipped.
    std::string settingsLine = evaluation.mode == ModeGather ? "" : SettingsLine();
    std::vector<Point> points;
    std::vector<Failure> failures;
    std::vector<std::string> images;
    long otherSettings = 0;
    for (const std::string& entry : SortedEntries(folder + "/points")) {
        bool isPoints = EndsWith(entry, ".tsv"), isFailure = EndsWith(entry, ".echec");
        if (!isPoints && !isFailure) {
            continue;
        }
        std::string text = ReadText(folder + "/points/" + entry);
        std::string first = FirstLine(text);
        if (settingsLine.empty()) {
            settingsLine = first;
        }
        if (first != settingsLine) {
            otherSettings++;
            continue;
        }
        // Takes the body after the settings line. A file with no newline has no body; without the
        // npos test, npos + 1 would wrap to 0 and the settings line would be read again as a body.
        std::stringstream lines(
            text.substr(text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1));
        std::string line;
        if (isFailure) {
            std::getline(lines, line);
            // A .echec holds one reason line, and the 6 drops ".echec". E.g. "a.png.echec" names
            // "a.png", and "a.png.doublon.echec" names "a.png.doublon".
            failures.push_back({entry.substr(0, entry.size() - 6), line});
            continue;
        }
        // Every points file counts among images, even when none of its lines parses; the 4 drops
        // ".tsv". Lines that ParsePointLine rejects are skipped without a count.
        images.push_back(entry.substr(0, entry.size() - 4));
        while (std::getline(lines, line)) {
            Point point;
            if (ParsePointLine(line, &point)) {
                points.push_back(point);
            }
        }
    }

    // One column per field of Point, in declaration order. Points follow in the order their files
    // were read, so by picture name.
    std::string all = "image\tmethode\tdebit_demande\toctets\tbpp\tpsnr\tssim\tsecondes_codage\t"
                      "secondes_decodage\tfabrication\n";
    for (const Point& point : points) {
        all += PointLine(point) + "\n";
    }

    // The curves, by picture and method, and the methods present in the order of kMethods.
    std::map<std::string, std::map<std::string, std::vector<const Point*>>> curves;
    // Marks each method that has at least one point, indexed like kMethods. Later loops therefore
    // list methods in kMethods order, whatever order the files held them in.
    std::vector<bool> present(kMethodCount, false);
    for (const Point& point : points) {
        // These are pointers into points, which no longer grows, so they stay valid. Each curve
        // keeps its file's order of points.
        curves[point.image][point.method].push_back(&point);
        present[FindMethod(point.method)] = true;
    }
    const char* reference = kMethods[ReferenceMethod()].name;
    std::string figures = "image\tmethode\treference\tbd_psnr_db\tbd_debit_pourcent\n";
    std::vector<double> psnrSum(kMethodCount, 0), rateSum(kMethodCount, 0);
    std::vector<long> psnrCount(kMethodCount, 0), rateCount(kMethodCount, 0);
    // Holds, per picture, each tested method's figures by its kMethods index, for the per-picture
    // table. A pair with no entry is shown as a dash.
    std::map<std::string, std::map<int, BdFigures>> byPicture;
    for (const std::string& image : images) {
        auto& methods = curves[image];
        // A picture without jpeg2000 points gives no figures and no row in bjontegaard.tsv.
        if (methods.count(reference) == 0) {
            continue;
        }
        std::vector<double> referenceBpp, referencePsnr;
        for (const Point* p : methods[reference]) {
            referenceBpp.push_back(p->bpp);
            referencePsnr.push_back(p->psnr);
        }
        for (int m = 0; m < kMethodCount; m++) {
            if (m == ReferenceMethod() || methods.count(kMethods[m].name) == 0) {
                continue;
            }
            std::vector<double> bpp, psnr;
            for (const Point* p : methods[kMethods[m].name]) {
                bpp.push_back(p->bpp);
                psnr.push_back(p->psnr);
            }
            // A NaN figure is still written, as "nan", but is left out of the set's sums. So each
            // set mean covers only the pictures where that figure exists.
            BdFigures bd = Bjontegaard(referenceBpp, referencePsnr, bpp, psnr);
            byPicture[image][m] = bd;
            figures += image + "\t" + kMethods[m].name + "\t" + reference + "\t" + Figure(bd.psnr) +
                       "\t" + Figure(bd.rate) + "\n";
            if (std::isfinite(bd.psnr)) {
                psnrSum[m] += bd.psnr;
                psnrCount[m]++;
            }
            if (std::isfinite(bd.rate)) {
                rateSum[m] += bd.rate;
                rateCount[m]++;
            }
        }
    }
    // Stays NaN for the reference and for absent methods, and for every method when jpeg2000 is
    // absent.
    std::vector<BdFigures> setFigures(kMethodCount, BdFigures{NAN, NAN});
    for (int m = 0; m < kMethodCount; m++) {
        if (m == ReferenceMethod() || !present[m] || !present[ReferenceMethod()]) {
            continue;
        }
        // A zero count leaves NaN. E.g. BD-PSNR of 0.5 and 0.7 on two pictures and NaN on a third
        // gives 0.6 over 2.
        setFigures[m].psnr = psnrCount[m] ? psnrSum[m] / psnrCount[m] : NAN;
        setFigures[m].rate = rateCount[m] ? rateSum[m] / rateCount[m] : NAN;
        // The set's row is labelled "ensemble" in the image column and comes after every
        // per-picture row.
        figures += std::string("ensemble\t") + kMethods[m].name + "\t" + reference + "\t" +
                   Figure(setFigures[m].psnr) + "\t" + Figure(setFigures[m].rate) + "\n";
    }

    // The mean curves: at every asked rate, the means of bpp, PSNR (finite ones) and SSIM.
    std::string means;
    for (int m = 0; m < kMethodCount; m++) {
        if (!present[m]) {
            continue;
        }
        // Points are grouped by the asked rate, and the std::map orders those rates increasingly.
        // The x value of each line is the mean of the spent bpp.
        std::map<double, std::vector<const Point*>> byRate;
        for (const Point& point : points) {
            if (point.method == kMethods[m].name) {
                byRate[point.rate].push_back(&point);
            }
        }
        // A block starts with the method's name alone on a line, which the script's
        // columnheader(1) uses as the title.
        means += std::string(kMethods[m].name) + "\n";
        for (const auto& [rate, at] : byRate) {
            double bpp = 0, psnr = 0, ssim = 0;
            long finite = 0, ssims = 0;
            // bpp is averaged over every point, but infinite PSNR and non-finite SSIM are left out
            // of their means. E.g. PSNR 40, 42 and inf at one rate give 41.
            for (const Point* p : at) {
                bpp += p->bpp;
                if (std::isfinite(p->psnr)) {
                    psnr += p->psnr;
                    finite++;
                }
                if (std::isfinite(p->ssim)) {
                    ssim += p->ssim;
                    ssims++;
                }
            }
            // The strings from Figure are temporaries, and their c_str stays valid until the end
            // of the full expression that contains snprintf.
            char line[160];
            snprintf(line, sizeof line, "%.6f\t%s\t%s\n", bpp / at.size(),
                     finite ? Figure(psnr / finite).c_str() : "nan",
                     ssims ? Figure(ssim / ssims).c_str() : "nan");
            means += line;
        }
        // Two blank lines end a block; gnuplot's index counts blocks split this way.
        means += "\n\n";
    }

    int status = 0;
    // The four files are written in this order, and the first failure stops the rest and the page.
    // The plot script is written on each gathering, beside moyennes.tsv, so it can be rerun by
    // hand.
    bool written = WriteWhole(folder + "/points.tsv", all, &message) &&
                   WriteWhole(folder + "/bjontegaard.tsv", figures, &message) &&
                   WriteWhole(folder + "/moyennes.tsv", means, &message) &&
                   WriteWhole(folder + "/courbes.gp", kPlotScript, &message);
    if (!written) {
        fprintf(stderr, "evaluer : %s\n", message.c_str());
        return 1;
    }
    bool plotted = false;
    // gnuplot runs only when there are points. Its standard error goes to gnuplot.txt, which is
    // kept on failure for the page to point to and removed on success. A failed plot sets status
    // 1, but the page is still written.
    if (!points.empty()) {
        std::string log = folder + "/gnuplot.txt";
        int run = RunChild({"gnuplot", "-c", folder + "/courbes.gp", folder + "/moyennes.tsv",
                            folder + "/psnr.svg", folder + "/ssim.svg"},
                           log);
        plotted = run == 0;
        if (!plotted) {
            fprintf(stderr,
                    "evaluer : gnuplot a echoue (statut %d), les courbes manquent : voir %s\n", run,
                    log.c_str());
            status = 1;
        } else {
            remove(log.c_str());
        }
    }

    // The page.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Rate-distortion evaluation</title>\n<style>\n"
        "body { font-family: 'DejaVu Sans', sans-serif; margin: 2em; max-width: 70em; }\n"
        "table { border-collapse: collapse; margin: 1em 0; }\n"
        "td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: right; }\n"
        "td:first-child, th:first-child { text-align: left; }\n"
        "img { max-width: 100%; }\n.fail { color: #a00; }\n</style>\n</head>\n<body>\n"
        "<h1>Rate-distortion evaluation</h1>\n";
    // The settings line is shown without its first two characters; a line of two or fewer
    // characters is shown whole.
    html += "<p>" + std::to_string(images.size()) + " pictures, " + std::to_string(points.size()) +
            " points. Settings: <code>" +
            Escape(settingsLine.size() > 2 ? settingsLine.substr(2) : settingsLine) +
            "</code>. Files: <a href=\"points.tsv\">points.tsv</a> (every point), "
            "<a href=\"bjontegaard.tsv\">bjontegaard.tsv</a>, "
            "<a href=\"moyennes.tsv\">moyennes.tsv</a> (the mean curves).</p>\n"
            "<p>How the points were made: the codec's methods (<code>arith-*</code> arithmetic-"
            "coded, <code>binaire-*</code> its uncoded bits, with the 9/7, 5/3 and Haar filters) "
            "code each picture once, with <code>compresser -t</code> at the highest rate "
            "(<code>codage</code>); every lower rate is the prefix of that file that "
            "<code>decompresser -t</code> decodes (<code>prefixe</code>), its size the prefix's, "
            "header included, and its coding time that of the one coding. "
            "<code>jpeg2000</code>, the reference, is OpenJPEG's library coding each rate "
            "separately (irreversible 9/7, the same levels, one quality layer), its size the "
            "whole codestream.</p>\n";
    html += "<h2>Bj&oslash;ntegaard figures against JPEG 2000, over the set</h2>\n"
            "<p>Mean of the pictures' figures: BD-PSNR in dB at equal rate (positive: better "
            "than JPEG 2000), BD-rate in % at equal PSNR (negative: fewer bits), each on "
            "piecewise cubic Hermite interpolants over log rate, over the overlap of the two "
            "curves.</p>\n";
    // Without jpeg2000 no figure exists, so a note replaces the set table.
    if (!present[ReferenceMethod()]) {
        html += "<p>jpeg2000 was not among the methods: no figures.</p>\n";
    } else {
        html += "<table><tr><th>method</th><th>BD-PSNR (dB)</th><th>BD-rate (%)</th>"
                "<th>pictures</th></tr>\n";
        for (int m = 0; m < kMethodCount; m++) {
            if (m == ReferenceMethod() || !present[m]) {
                continue;
            }
            // The pictures column is psnrCount, the pictures whose BD-PSNR was finite. The BD-rate
            // mean may rest on a different count, rateCount.
            html += std::string("<tr><td>") + kMethods[m].name + "</td><td>" +
                    Figure(setFigures[m].psnr) + "</td><td>" + Figure(setFigures[m].rate) +
                    "</td><td>" + std::to_string(psnrCount[m]) + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    html += "<h2>Mean curves</h2>\n";
    // There are three outcomes: plots drawn, no points (so gnuplot never ran), or a failed gnuplot
    // whose log is kept.
    if (plotted) {
        html += "<p><img src=\"psnr.svg\" alt=\"mean PSNR against bits per pixel\"></p>\n"
                "<p><img src=\"ssim.svg\" alt=\"mean SSIM against bits per pixel\"></p>\n"
                "<p>Drawn by <code>gnuplot -c courbes.gp moyennes.tsv psnr.svg ssim.svg</code> "
                "from this folder.</p>\n";
    } else if (points.empty()) {
        html += "<p>No points: no picture was evaluated.</p>\n";
    } else {
        html += "<p class=\"fail\">No plot: see gnuplot.txt.</p>\n";
    }
    html += "<h2>Per picture</h2>\n<table><tr><th>picture</th>";
    // Every method present except the reference gets a column, in kMethods order.
    std::vector<int> tested;
    for (int m = 0; m < kMethodCount; m++) {
        if (m != ReferenceMethod() && present[m]) {
            tested.push_back(m);
            html += std::string("<th>") + kMethods[m].name + "<br>BD-PSNR / BD-rate</th>";
        }
    }
    html += "</tr>\n";
    for (const std::string& image : images) {
        html += "<tr><td>" + Escape(image) + "</td>";
        for (int m : tested) {
            auto found = byPicture[image].find(m);
            html += found == byPicture[image].end() ? std::string("<td>&ndash;</td>")
                                                    : "<td>" + Figure(found->second.psnr) + " / " +
                                                          Figure(found->second.rate) + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</table>\n";
    // Each reason already names its picture, so the list shows the reasons alone.
    if (!failures.empty()) {
        html += "<h2>Left out</h2>\n<ul>\n";
        for (const Failure& f : failures) {
            html += "<li>" + Escape(f.reason) + "</li>\n";
        }
        html += "</ul>\n";
    }
    html += "</body>\n</html>\n";
    // The page is written last, after the files and plots it links to.
    if (!WriteWhole(folder + "/index.html", html, &message)) {
        fprintf(stderr, "evaluer : %s\n", message.c_str());
        return 1;
    }

    // rmdir removes only an empty folder, so a travail/ that still holds files stays; its failure
    // is ignored.
    rmdir((folder + "/travail").c_str()); // left only when a step under way holds files there
    fprintf(stderr, "evaluer : %zu images, %zu points", images.size(), points.size());
    for (int m = 0; m < kMethodCount; m++) {
        // Only methods with at least one finite figure are printed, which leaves out the reference
        // and absent methods.
        if (std::isfinite(setFigures[m].psnr) || std::isfinite(setFigures[m].rate)) {
            fprintf(stderr, "\n  %-13s BD-PSNR %s dB, BD-debit %s %%", kMethods[m].name,
                    Figure(setFigures[m].psnr).c_str(), Figure(setFigures[m].rate).c_str());
        }
    }
    fprintf(stderr, "\n");
    if (otherSettings > 0) {
        fprintf(stderr, "evaluer : %ld fichiers par image faits avec d'autres reglages, ignores\n",
                otherSettings);
    }
    // Any picture left out makes the status 1, even when every file was written.
    if (!failures.empty()) {
        fprintf(stderr, "evaluer : %zu images laissees de cote :\n", failures.size());
        for (const Failure& f : failures) {
            fprintf(stderr, "  %s\n", f.reason.c_str());
        }
        status = 1;
    }
    fprintf(stderr, "evaluer : page %s/index.html\n", folder.c_str());
    return status;
}
