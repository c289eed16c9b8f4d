// The demo report on a small picture, loaded in headless Chromium: every picture and plot
// decodes, nothing is logged to the console, and the page draws something.
#include "cli_harness.h"
#include "images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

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
void WriteSmallPicture(const std::string& path) {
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
    ImageName name;
    std::string message;
    ASSERT_TRUE(ParseImageName(path, &name, &message)) << message;
    ASSERT_TRUE(WriteImage(name, image, &message)) << message;
}

TEST(Demo, ReportOfASmallPictureLoadsWholeInTheBrowser) {
    TempDir dir;
    WriteSmallPicture(dir.File("small.png"));
    std::string report = dir.File("report");
    RunResult demo = RunProgram(
        "/bin/bash", {DEMO_SCRIPT, BUILD_FOLDER, dir.File("small.png"), report}, dir.path);
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("page: " + report + "/index.html\n"), std::string::npos) << demo.out;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(demo.out, counts,
                                  std::regex("decoder equal to coder in (\\d+) of (\\d+) runs")))
        << demo.out;
    EXPECT_EQ(counts[1], counts[2]);
    EXPECT_NE(counts[2], "0");

    // Works offline: nothing on the page comes from elsewhere.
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
    ASSERT_EQ(load.status, 0) << load.err;
    std::smatch verdict;
    ASSERT_TRUE(std::regex_search(load.out, verdict, std::regex("<pre id=\"check\">([^<]*)</pre>")))
        << load.out;
    std::string lines = verdict[1];
    long images = std::count(lines.begin(), lines.end(), '\n') + 1;
    EXPECT_EQ(lines.find("broken"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("error"), std::string::npos) << lines;
    // The originals, the quantized and coded pictures and the plots; fewer means parts went
    // missing.
    EXPECT_GE(images, 40) << lines;
    EXPECT_NE(lines.find(".svg"), std::string::npos) << lines;
    EXPECT_EQ(load.err.find(":CONSOLE"), std::string::npos) << load.err;

    // The page as a reader sees it is not blank: its screenshot holds many grey levels, and no
    // single level covers nearly all of it.
    args = BrowserArgs(dir);
    args.push_back("--window-size=1000,1400");
    args.push_back("--screenshot=" + dir.File("page.png"));
    args.push_back("file://" + report + "/index.html");
    RunResult shot = RunProgram(browser, args, dir.path);
    ASSERT_EQ(shot.status, 0) << shot.err;
    EXPECT_EQ(shot.err.find(":CONSOLE"), std::string::npos) << shot.err;
    ImageName name;
    Image screen;
    std::string message;
    ASSERT_TRUE(ParseImageName(dir.File("page.png"), &name, &message)) << message;
    ASSERT_TRUE(ReadImage(name, 0, 0, &screen, &message)) << message;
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

} // namespace
