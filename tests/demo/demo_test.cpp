// The demo report loaded in headless Chromium: on a small picture every picture and plot
// decodes, nothing is logged to the console, and the page draws something; on a large one every
// result is shown reduced with a crop at full size from the most detailed place, the page stays
// light and the folder holds no intermediate file.
#include "cli_harness.h"
#include "images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace {

const char* browser = "/usr/bin/chromium";

// A browser that touches nothing but the page: no network, no profile of the user's.
std::vector<std::string> BrowserArgs(const TempDir& dir) {
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + dir.File("profile"),
            "--enable-logging=stderr",
            "--v=0",
            "--hide-scrollbars"};
}

// Written into a copy of the page before anything loads: every resource that fails and every
// script error is noted, and once the page has loaded each image says whether it decoded. The
// verdict goes into the document, which the browser dumps.
const char* checkScript = R"(<script>
var failures = [];
window.addEventListener('error', function (e) {
    failures.push('error ' + (e.target && e.target.src ? e.target.src : e.message));
}, true);
window.addEventListener('load', function () {
    var lines = [];
    for (var i = 0; i < document.images.length; i++) {
        var img = document.images[i];
        lines.push((img.complete && img.naturalWidth > 0 ? 'ok ' : 'broken ') + img.getAttribute('src'));
    }
    var out = document.createElement('pre');
    out.id = 'check';
    out.textContent = lines.concat(failures).join('\n');
    document.body.appendChild(out);
});
</script>)";

// A 40 x 24 colour picture: gradients in three directions, so that every program has colours,
// grey levels and edges to work on.
Image SmallPicture() {
    Image image;
    image.width = 40;
    image.height = 24;
    image.channels = 3;
    for (long y = 0; y < image.height; y++) {
        for (long x = 0; x < image.width; x++) {
            image.samples.push_back(static_cast<unsigned char>(x * 6));
            image.samples.push_back(static_cast<unsigned char>(y * 10));
            image.samples.push_back(static_cast<unsigned char>((x * y * 3) % 256));
        }
    }
    return image;
}

// A colour picture of 1800 x 1120 pixels, smooth gradients, with one square of coarse noise at
// (1408, 768): the place where it has the most detail.
const long kDetailX = 1408, kDetailY = 768;
Image LargePicture() {
    Image image;
    image.width = 1800;
    image.height = 1120;
    image.channels = 3;
    unsigned seed = 7;
    for (long y = 0; y < image.height; y++) {
        for (long x = 0; x < image.width; x++) {
            bool detail =
                x >= kDetailX && x < kDetailX + 256 && y >= kDetailY && y < kDetailY + 256;
            seed = seed * 1103515245u + 12345u;
            unsigned char noise = static_cast<unsigned char>((seed >> 24) & 0xc0);
            image.samples.push_back(detail ? noise : static_cast<unsigned char>(x / 8));
            image.samples.push_back(detail ? noise : static_cast<unsigned char>(y / 5));
            image.samples.push_back(static_cast<unsigned char>((x + y) / 13));
        }
    }
    return image;
}

void WritePicture(const std::string& path, const Image& image) {
    ImageName name;
    std::string message;
    ASSERT_TRUE(ParseImageName(path, &name, &message)) << message;
    ASSERT_TRUE(WriteImage(name, image, &message)) << message;
}

Image ReadPicture(const std::string& path) {
    ImageName name;
    Image image;
    std::string message;
    EXPECT_TRUE(ParseImageName(path, &name, &message) && ReadImage(name, 0, 0, &image, &message))
        << path << ": " << message;
    return image;
}

// Runs the report; checks its status, the path it prints and the decoder's check.
RunResult RunReport(const TempDir& dir, const std::vector<std::string>& options,
                    const std::string& picture, const std::string& report) {
    std::vector<std::string> args = {DEMO_SCRIPT};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {BUILD_FOLDER, picture, report});
    RunResult demo = RunProgram("/bin/bash", args, dir.path);
    EXPECT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("page: " + report + "/index.html\n"), std::string::npos) << demo.out;
    std::smatch counts;
    EXPECT_TRUE(std::regex_search(demo.out, counts,
                                  std::regex("decoder equal to coder in (\\d+) of (\\d+) runs")))
        << demo.out;
    if (!counts.empty()) {
        EXPECT_EQ(counts[1], counts[2]);
        EXPECT_NE(counts[2], "0");
    }
    return demo;
}

// Loads a copy of the page with the check script; returns the verdict, a line an image ("ok
// SRC" or "broken SRC") and one a failure, after checking that the page works offline and that
// nothing was logged to the console.
std::string LoadChecked(const TempDir& dir, const std::string& report) {
    std::string page = ReadFile(report + "/index.html");
    EXPECT_EQ(page.find("class=\"fail\""), std::string::npos);
    EXPECT_FALSE(std::regex_search(page, std::regex("(src|href)=\"[a-z]+:")));
    EXPECT_EQ(page.find("<script"), std::string::npos);

    std::string checked = page;
    checked.insert(checked.find("<head>") + 6, checkScript);
    WriteFile(report + "/check.html", checked);
    std::vector<std::string> args = BrowserArgs(dir);
    args.push_back("--dump-dom");
    args.push_back("file://" + report + "/check.html");
    RunResult load = RunProgram(browser, args, dir.path);
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.err.find(":CONSOLE"), std::string::npos) << load.err;
    std::remove((report + "/check.html").c_str());
    std::smatch verdict;
    EXPECT_TRUE(std::regex_search(load.out, verdict, std::regex("<pre id=\"check\">([^<]*)</pre>")))
        << load.out;
    std::string lines = verdict.empty() ? "" : verdict[1].str();
    EXPECT_EQ(lines.find("broken"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("error"), std::string::npos) << lines;
    return lines;
}

TEST(Demo, ReportOfASmallPictureLoadsWholeInTheBrowser) {
    TempDir dir;
    WritePicture(dir.File("small.png"), SmallPicture());
    std::string report = dir.File("report");
    RunResult demo = RunReport(dir, {}, dir.File("small.png"), report);
    // Not on a terminal: a line as each section starts and ends, no live line.
    EXPECT_NE(demo.err.find("] start  scalaire: 9 runs\n"), std::string::npos) << demo.err;
    EXPECT_TRUE(std::regex_search(demo.err, std::regex("\\] end    scalaire: 9 of 9 runs in \\d+ s "
                                                       "\\(\\d+ of \\d+ runs done\\)\n")))
        << demo.err;
    EXPECT_EQ(demo.err.find('\r'), std::string::npos);

    std::string lines = LoadChecked(dir, report);
    long images = std::count(lines.begin(), lines.end(), '\n') + 1;
    // The originals, the quantized and coded pictures and the plots; fewer means parts went
    // missing. A small picture is shown whole, without crops.
    EXPECT_GE(images, 40) << lines;
    EXPECT_NE(lines.find(".svg"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("-crop.png"), std::string::npos) << lines;

    // The page as a reader sees it is not blank: its screenshot holds many grey levels, and no
    // single level covers nearly all of it.
    std::vector<std::string> args = BrowserArgs(dir);
    args.push_back("--window-size=1000,1400");
    args.push_back("--screenshot=" + dir.File("page.png"));
    args.push_back("file://" + report + "/index.html");
    RunResult shot = RunProgram(browser, args, dir.path);
    ASSERT_EQ(shot.status, 0) << shot.err;
    EXPECT_EQ(shot.err.find(":CONSOLE"), std::string::npos) << shot.err;
    Image screen = ReadPicture(dir.File("page.png"));
    ConvertToGrey(&screen);
    std::vector<long> histogram(256, 0);
    for (unsigned char sample : screen.samples) {
        histogram[sample]++;
    }
    long levels = std::count_if(histogram.begin(), histogram.end(), [](long n) { return n > 0; });
    long commonest = *std::max_element(histogram.begin(), histogram.end());
    EXPECT_GE(levels, 32);
    EXPECT_LT(commonest, static_cast<long>(screen.samples.size()) * 95 / 100);
}

TEST(Demo, ReportOfALargePictureShowsCropsAndStaysLight) {
    TempDir dir;
    Image picture = LargePicture();
    WritePicture(dir.File("large.png"), picture);
    std::string report = dir.File("report");
    RunResult demo = RunReport(dir, {"-q"}, dir.File("large.png"), report);
    EXPECT_EQ(demo.err, "");

    std::string lines = LoadChecked(dir, report);
    std::set<std::string> sources;
    std::regex image("ok (\\S+)");
    for (auto it = std::sregex_iterator(lines.begin(), lines.end(), image);
         it != std::sregex_iterator(); ++it) {
        sources.insert((*it)[1]);
    }
    // Every picture of the page is a reduced copy or a crop, in pairs, and each is linked to
    // its whole PNG; no whole picture is loaded by the page.
    long small = 0, crops = 0;
    std::string page = ReadFile(report + "/index.html");
    for (const std::string& source : sources) {
        std::string base;
        if (std::regex_match(source, std::regex("(.*)-small\\.png"))) {
            small++;
            base = source.substr(0, source.size() - 10);
            EXPECT_LE(ReadPicture(report + "/" + source).width, 640) << source;
            EXPECT_NE(sources.count(base + "-crop.png"), 0u) << source;
            EXPECT_NE(page.find("<a href=\"" + base + ".png\">"), std::string::npos) << source;
            EXPECT_EQ(ReadPicture(report + "/" + base + ".png").width, picture.width) << source;
        } else if (std::regex_match(source, std::regex(".*-crop\\.png"))) {
            crops++;
        } else {
            EXPECT_NE(source.find(".svg"), std::string::npos) << source << " loaded whole";
        }
    }
    // The originals, 9 quantized, 6 palettes, tripal, 4 rates of 3 filters and JPEG 2000 when
    // it is installed.
    EXPECT_GE(small, 2 + 9 + 6 + 1 + 12) << lines;
    EXPECT_EQ(crops, small);

    // The crop of the grey original is the noisy square, at full size, and every crop of a
    // grey result is taken at the same place and size.
    Image crop = ReadPicture(report + "/grey-crop.png");
    ASSERT_EQ(crop.width, 256);
    ASSERT_EQ(crop.height, 256);
    Image grey = picture;
    ConvertToGrey(&grey);
    for (long y = 0; y < 256; y += 15) {
        for (long x = 0; x < 256; x += 15) {
            ASSERT_EQ(crop.samples[y * 256 + x],
                      grey.samples[(kDetailY + y) * picture.width + kDetailX + x]);
        }
    }
    EXPECT_NE(page.find("column 1408, line 768"), std::string::npos);

    // The page with all it loads weighs a few megabytes (eight methods of the wavelet chain with
    // four pictures each, as reduced copies and crops); the folder, with the whole PNGs and the
    // raw inputs, a few times those, and no coefficient file or reconstruction is left in it.
    long long pageBytes = static_cast<long long>(page.size()), pngBytes = 0, folderBytes = 0;
    for (const std::string& source : sources) {
        pageBytes += static_cast<long long>(std::filesystem::file_size(report + "/" + source));
    }
    std::map<std::string, int> leftovers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(report)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string name = entry.path().filename().string();
        long long size = static_cast<long long>(entry.file_size());
        folderBytes += size;
        if (entry.path().extension() == ".png") {
            pngBytes += size;
        }
        for (const char* kind : {".f32", ".pgm", "image.raw", "s.ima"}) {
            if (name.size() >= strlen(kind) &&
                name.compare(name.size() - strlen(kind), std::string::npos, kind) == 0) {
                leftovers[entry.path().string()]++;
            }
        }
    }
    EXPECT_LT(pageBytes, 6LL << 20);
    EXPECT_LT(folderBytes, 3 * pngBytes);
    EXPECT_TRUE(leftovers.empty()) << leftovers.begin()->first;
}

} // namespace
