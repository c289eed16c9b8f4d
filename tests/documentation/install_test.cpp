// `make install` as a user runs it: the programs and their manual pages land under the prefix,
// staged under DESTDIR, and both work from there.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "man_pages.h"

namespace {

TEST(Install, ProgramsAndManualPagesWorkFromAStagedPrefix) {
    TempDir stage;
    RunResult install = RunProgram("/usr/bin/env",
                                   {"DESTDIR=" + stage.path, CMAKE_PROGRAM, "--install",
                                    TOOLKIT_BUILD_DIR, "--prefix", "/opt/toolkit"},
                                   stage.path);
    ASSERT_EQ(install.status, 0) << install.err;
    const std::string prefix = stage.path + "/opt/toolkit";
    const std::string bin = prefix + "/bin";
    const std::string man1 = prefix + "/share/man/man1";

    for (const char* program : {"scalaire", "couleur", "tarvel", "tripal"}) {
        EXPECT_TRUE(FileExists(bin + "/" + program)) << program;
    }
    for (const std::string& page : ManualPages()) {
        EXPECT_TRUE(FileExists(man1 + "/" + PageName(page) + ".1")) << page;
    }
    // No program goes out without its manual.
    for (const std::string& program : ListDir(bin)) {
        EXPECT_TRUE(FileExists(man1 + "/" + program + ".1")) << program << " has no page";
    }

    // Two levels for two values: the quantized copy is the input itself.
    TempDir work;
    const std::string bytes("\x0a\x0a\xc8\xc8\x0a", 5);
    WriteFile(work.File("in.raw"), bytes);
    RunResult run = RunProgram(bin + "/scalaire", {"-ein.raw", "-sout.raw", "-N2"}, work.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(work.File("out.raw")), bytes);

    RunResult man =
        RunProgram("/usr/bin/env", {"MANWIDTH=80", "man", "-l", man1 + "/scalaire.1"}, work.path);
    EXPECT_EQ(man.status, 0) << man.err;
    EXPECT_NE(man.out.find("SCALAIRE(1)"), std::string::npos) << man.out;
    EXPECT_NE(man.out.find("SEE ALSO"), std::string::npos) << man.out;
}

} // namespace
