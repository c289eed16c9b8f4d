// Every manual page renders without a warning under both formatters, has the sections a reader
// looks for, and points to every other program of the toolkit.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "man_pages.h"

namespace {

TEST(ManualPages, RenderWithoutWarnings) {
    std::vector<std::string> pages = ManualPages();
    ASSERT_FALSE(pages.empty());
    TempDir work;
    for (const std::string& page : pages) {
        RunResult groff =
            RunProgram("/usr/bin/env", {"groff", "-man", "-ww", "-z", page}, work.path);
        EXPECT_EQ(groff.status, 0) << page;
        EXPECT_EQ(groff.err, "") << page;
        // Warnings and errors only: style hints such as long source lines are not faults.
        RunResult mandoc =
            RunProgram("/usr/bin/env", {"mandoc", "-T", "lint", "-W", "warning", page}, work.path);
        EXPECT_EQ(mandoc.status, 0) << page;
        EXPECT_EQ(mandoc.out + mandoc.err, "") << page;
    }
}

TEST(ManualPages, HaveTheSectionsAndSeeAlsoEveryOtherProgram) {
    std::vector<std::string> pages = ManualPages();
    for (const std::string& page : pages) {
        std::string text = ReadFile(page);
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES",
                                    "EXIT STATUS", "EXAMPLES", "SEE ALSO"}) {
            std::string heading = std::string(".SH ") + section + "\n";
            std::string quoted = std::string(".SH \"") + section + "\"\n";
            EXPECT_TRUE(text.find(heading) != std::string::npos ||
                        text.find(quoted) != std::string::npos)
                << page << " has no " << section;
        }
        size_t seeAlso = text.find(".SH SEE ALSO");
        if (seeAlso == std::string::npos) {
            seeAlso = text.find(".SH \"SEE ALSO\"");
        }
        ASSERT_NE(seeAlso, std::string::npos) << page;
        // Font changes and blanks removed, a reference reads name(1), whatever macros set it.
        std::string references =
            std::regex_replace(text.substr(seeAlso), std::regex(R"(\\f[BIRP]|\s)"), "");
        for (const std::string& other : pages) {
            if (other != page) {
                std::regex reference("(^|[^a-z])" + PageName(other) + "\\(1\\)");
                EXPECT_TRUE(std::regex_search(references, reference))
                    << page << " does not point to " << PageName(other);
            }
        }
    }
}

} // namespace
