// Command-line test helper: fork, redirect, exec, wait, collect.
#include "cli_harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Builds a unique directory under TMPDIR, or under /tmp when TMPDIR is unset or empty. mkdtemp
// replaces the six X characters in place, so the returned string is the created path; failure
// throws instead of returning a path that does not exist.
std::string MakeTempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/toolkit-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// Runs only in the forked child. Any failure leaves through _exit with status 125, which skips the
// parent's atexit handlers and stdio buffers, so a setup failure shows as 125 and not as the
// program's own status.
void Redirect(const std::string& path, int flags, int target) {
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0) {
        _exit(125);
    }
    // After dup2 the extra descriptor is closed, so only target refers to the file.
    close(fd);
}

} // namespace

TempDir::TempDir() : path(MakeTempDir()) {}

TempDir::~TempDir() {
    // The error_code overload keeps remove_all from throwing out of a destructor; a directory that
    // cannot be removed is left behind without notice.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // trunc empties an existing file. A failed open leaves the stream failed, so the single check
    // after the write catches both an unopenable path and a short write.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    // istreambuf_iterator copies every byte, whitespace and NUL included, so binary files come
    // back whole.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    // Tests existence only: access follows symbolic links, so a dangling link counts as absent.
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator skips "." and ".." and has no fixed order, so sorting makes the list
    // comparable between runs. A path that is not a directory throws filesystem_error.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The pointers borrow the storage of program and args, so those strings must stay alive and
// unchanged until execv. execv takes non-const pointers but does not write through them, hence the
// const_cast; the final null ends the list as execv requires.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// A program that runs past this many seconds is killed and the test fails, rather than hanging
// the suite: a design or coding loop that never ends is a fault to report.
constexpr int runTimeLimit = 300;

int WaitStatus(pid_t pid) {
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runTimeLimit);
    // waitpid with WNOHANG returns 0 while the child runs, so the deadline can be checked. The
    // pause doubles from 200 µs to a 20 ms ceiling (200, 400, ... 12800, then 20000), so short
    // runs are noticed quickly and long ones cost few wakeups.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0) {
            throw std::runtime_error("waitpid failed");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking waitpid after SIGKILL reaps the child, so no zombie is left when the
            // timeout is reported.
            waitpid(pid, &wstatus, 0);
            throw std::runtime_error("the program ran past " + std::to_string(runTimeLimit) +
                                     " seconds and was killed");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    // A normal exit gives its code and a death by signal gives 128 plus the signal number, so
    // SIGKILL (9) reports 137 and SIGTERM (15) reports 143.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Waits until the file holds data, then stops the program, sends it the signal and lets it go
// on. Polls every millisecond: the program may be writing fast.
void InterruptWhileWriting(pid_t pid, const std::string& path, int signalNumber) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runTimeLimit);
    for (;;) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && status.st_size > 0) {
            break;
        }
        int wstatus;
        // An early end is reaped here, so the process is gone when the exception reports the test
        // error.
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            throw std::runtime_error("the program ended before it wrote " + path);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            throw std::runtime_error("the program never wrote " + path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop is confirmed with WUNTRACED before the signal goes out. The signal then waits,
    // pending, while the program is frozen mid-write, and is acted on as soon as SIGCONT lets it
    // run.
    kill(pid, SIGSTOP);
    int wstatus;
    if (waitpid(pid, &wstatus, WUNTRACED) != pid || !WIFSTOPPED(wstatus)) {
        throw std::runtime_error("the program ended before it could be interrupted");
    }
    kill(pid, signalNumber);
    kill(pid, SIGCONT);
}

void InterruptAfterText(pid_t pid, const std::string& errPath, const std::string& text,
                        int signalNumber) {
    // The whole capture file is reread every millisecond, so text that arrives in several writes
    // is found once all of it is in. The signal follows 100 ms after the text is found.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runTimeLimit);
    // The child makes the capture file itself: until then there is nothing to read.
    while (!FileExists(errPath) || ReadFile(errPath).find(text) == std::string::npos) {
        int wstatus;
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            throw std::runtime_error("the program ended before it printed " + text);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            throw std::runtime_error("the program never printed " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signalNumber);
}

bool SameSettings(const termios& a, const termios& b) {
    // Compares the four flag words and all NCCS control characters; line speeds and any other
    // termios members are not compared.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

} // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const RunOptions& options) {
    // The captures live outside the working directory, which the tests inspect.
    TempDir capture;
    // Unless the test names its own files, standard input and output live in the capture
    // directory. Standard error always does, because it is read back after every run.
    std::string inPath = options.stdinPath.empty() ? capture.File("stdin") : options.stdinPath;
    std::string outPath = options.stdoutPath.empty() ? capture.File("stdout") : options.stdoutPath;
    std::string errPath = capture.File("stderr");
    if (options.stdinPath.empty()) {
        WriteFile(inPath, options.stdinData);
    }

    std::vector<char*> argv = ArgumentVector(program, args);

    // Flushing every stdio stream before fork keeps buffered test output from being written twice,
    // once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) {
            _exit(125);
        }
        if (options.stdinClosed) {
            // With descriptor 0 closed, the next open in Redirect takes descriptor 0. Redirect
            // closes it again after dup2, so the program still starts with standard input closed.
            close(0);
        } else {
            Redirect(inPath, O_RDONLY, 0);
        }
        Redirect(outPath, O_WRONLY | O_CREAT | (options.stdoutAppend ? O_APPEND : O_TRUNC), 1);
        Redirect(errPath, O_WRONLY | O_CREAT | O_TRUNC, 2);
        if (options.fileSizeLimit > 0) {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
            // program, so the test sees the program's own handling of the failed write.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                                   static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(125);
            }
        }
        if (options.interruptSignal != 0) {
            // A zero core limit keeps a signal that would dump core from writing a core file into
            // the working directory the tests list.
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
        }
        // execv does not search PATH, so program must be a path. If execv returns, the child exits
        // with 127.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Both interruption helpers run before WaitStatus and use options.interruptSignal. The
    // interruptWhileWriting name is joined to workDir.
    if (!options.interruptAfterText.empty()) {
        InterruptAfterText(pid, errPath, options.interruptAfterText, options.interruptSignal);
    }
    if (!options.interruptWhileWriting.empty()) {
        InterruptWhileWriting(pid, workDir + "/" + options.interruptWhileWriting,
                              options.interruptSignal);
    }
    RunResult result;
    result.status = WaitStatus(pid);
    // With stdoutPath set, out stays empty and the test reads that file itself.
    result.out = options.stdoutPath.empty() ? ReadFile(outPath) : std::string();
    result.err = ReadFile(errPath);
    return result;
}

TerminalResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workDir, const std::string& typed) {
    TempDir capture;
    std::string outPath = capture.File("stdout");
    std::string errPath = capture.File("stderr");
    std::vector<char*> argv = ArgumentVector(program, args);

    // The test keeps the terminal side open too, to read its settings and input afterwards.
    int master, terminal;
    // Keys are typed on master; terminal is the other side, which becomes the program's standard
    // input.
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    termios before;
    tcgetattr(terminal, &before);
    // The typed bytes go in before fork, so they are already queued as terminal input when the
    // program starts. before holds the settings from before any program ran.
    if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        throw std::runtime_error("cannot type on the terminal");
    }

    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // A new session whose controlling terminal is the pseudo-terminal: the program is its
        // foreground job.
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0 || dup2(terminal, 0) < 0 ||
            chdir(workDir.c_str()) != 0) {
            // Any failed step ends the child with 125. TIOCSCTTY needs the session leader that
            // setsid has just made.
            _exit(125);
        }
        // Once descriptor 0 holds the terminal, the child drops its own copies of both
        // pseudo-terminal descriptors.
        close(master);
        close(terminal);
        Redirect(outPath, O_WRONLY | O_CREAT | O_TRUNC, 1);
        Redirect(errPath, O_WRONLY | O_CREAT | O_TRUNC, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    TerminalResult result;
    result.run.status = WaitStatus(pid);
    result.run.out = ReadFile(outPath);
    result.run.err = ReadFile(errPath);
    termios after;
    // The settings are read after the program has ended, so settingsKept tells whether it put back
    // any mode it changed.
    tcgetattr(terminal, &after);
    result.settingsKept = SameSettings(before, after);
    char buffer[256];
    pollfd input = {terminal, POLLIN, 0};
    // poll with a zero timeout never blocks. The loop drains the input the program left unread,
    // 256 bytes at a time, and stops when nothing more is ready or read returns 0 or an error.
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.unread.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    close(terminal);
    return result;
}
