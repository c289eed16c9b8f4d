// The README's examples, every ```sh block in order, run as written in a copy of the checkout
// with the built programs on the PATH; they must succeed and leave the checkout as it was.
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

struct Example {
    int line;         // of the opening fence in README.md
    std::string text; // the commands, as written
};

std::vector<Example> ShellExamples(const std::string& readme) {
    std::vector<Example> examples;
    std::istringstream in(readme);
    std::string line;
    int number = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        number++;
        if (!inside && line == "```sh") {
            inside = true;
            examples.push_back(Example{number, ""});
        } else if (inside && line.rfind("```", 0) == 0) {
            inside = false;
        } else if (inside) {
            examples.back().text += line + "\n";
        }
    }
    return examples;
}

RunResult Shell(const std::string& command, const std::string& workDir) {
    return RunProgram("/bin/bash", {"-c", command}, workDir);
}

// Every entry of the checkout outside scratch/, with the checksum of every file.
std::string Snapshot(const std::string& checkout) {
    RunResult listing = Shell("find . -path ./scratch -prune -o -print | LC_ALL=C sort && "
                              "find . -path ./scratch -prune -o -type f -print0 | "
                              "LC_ALL=C sort -z | xargs -0 -r sha256sum",
                              checkout);
    EXPECT_EQ(listing.status, 0) << listing.err;
    return listing.out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of one snapshot that the other lacks, marked "-" (gone) or "+" (new), so that a
// failure shows only what changed.
std::string Changes(const std::string& before, const std::string& after) {
    std::vector<std::string> a = Lines(before);
    std::vector<std::string> b = Lines(after);
    std::vector<std::string> gone, added;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
    std::string changes;
    for (const std::string& line : gone) {
        changes += "- " + line + "\n";
    }
    for (const std::string& line : added) {
        changes += "+ " + line + "\n";
    }
    return changes;
}

TEST(Readme, ExamplesRunAsWrittenAndLeaveTheCheckoutAsItWas) {
    std::vector<Example> examples = ShellExamples(ReadFile(TOOLKIT_SOURCE_DIR "/README.md"));
    ASSERT_FALSE(examples.empty());

    // A copy of what a fresh clone holds: the files git knows, or everything but the builds
    // when the source is not a git checkout.
    TempDir copy;
    const std::string source = TOOLKIT_SOURCE_DIR;
    RunResult copied = Shell(
        "cd '" + source +
            "' && if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then "
            "git ls-files -z --cached --others --exclude-standard | "
            "tar --null -T - --ignore-failed-read -cf - 2> /dev/null; else "
            "tar --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./scratch "
            "-cf - .; fi | tar -xf - -C '" +
            copy.path + "'",
        copy.path);
    ASSERT_EQ(copied.status, 0) << copied.err;
    ASSERT_TRUE(FileExists(copy.File("README.md")));
    std::string before = Snapshot(copy.path);

    // One shell for all the blocks, as a reader types them one after the other; each block
    // announces itself so that a failure names it.
    std::string script;
    for (const Example& example : examples) {
        script += "echo '== README.md line " + std::to_string(example.line) + "' >&2\n";
        script += example.text;
    }
    TempDir scripts;
    WriteFile(scripts.File("examples.sh"), script);
    RunResult run = RunProgram("/usr/bin/env",
                               {"PATH=" TOOLKIT_BIN_DIR ":" + std::string(getenv("PATH")), "bash",
                                "-e", "-o", "pipefail", scripts.File("examples.sh")},
                               copy.path);
    EXPECT_EQ(run.status, 0) << "standard error:\n" << run.err;

    EXPECT_EQ(Changes(before, Snapshot(copy.path)), "")
        << "the examples changed the checkout outside scratch/";
}

} // namespace
