// Child processes: the codec's programs and evaluer's own per-picture step, started, waited
// for, and passed on the signals that end evaluer.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "evaluer.h"

namespace {

// The children running, for the signal handler: a fixed array, so that the handler reads
// nothing that may be moving.
volatile pid_t running[kMaxChildren];

// Stores the pid in the first free slot (0); when all kMaxChildren slots are taken the pid is not
// stored, and the handler will not signal that child.
void Note(pid_t pid) {
    for (int i = 0; i < kMaxChildren; i++) {
        if (running[i] == 0) {
            running[i] = pid;
            return;
        }
    }
}

// Clears every slot holding the pid, not just the first one.
void Forget(pid_t pid) {
    for (int i = 0; i < kMaxChildren; i++) {
        if (running[i] == pid) {
            running[i] = 0;
        }
    }
}

// Signal handler: sends the signal to each stored child, then restores the default action and
// raises the signal again, so that evaluer itself ends by that same signal.
void PassOn(int signal) {
    for (int i = 0; i < kMaxChildren; i++) {
        if (running[i] > 0) {
            kill(running[i], signal);
        }
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

std::string OwnFolder() {
    std::vector<char> path(4096);
    // readlink does not add a terminating NUL, so n bytes are copied; on failure the current
    // folder is used.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        return ".";
    }
    std::string text(path.data(), static_cast<size_t>(n));
    size_t slash = text.rfind('/');
    // For example, "/usr/bin/evaluer" gives "/usr/bin", "/evaluer" gives "/", and a path with no
    // slash gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
}

pid_t StartChild(const std::vector<std::string>& args, const std::string& errorPath) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // Flushing every stdio buffer before fork keeps buffered output from being written once by the
    // parent and again by the child.
    fflush(nullptr);
    // The set of signals blocked keeps a handler from seeing a child not yet noted.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // Handled signals return to their default action, so between fork and exec a signal ends
        // the child instead of running PassOn on the child's copy of running; ignored signals stay
        // ignored.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction current;
            sigaction(s, nullptr, &current);
            if (current.sa_handler != SIG_IGN) {
                signal(s, SIG_DFL);
            }
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        if (!errorPath.empty()) {
            // O_CLOEXEC closes this descriptor at exec, leaving only its copy on 2; if the file
            // cannot be opened, the child exits with 127, the same status as a failed exec.
            int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (error < 0) {
                _exit(127);
            }
            dup2(error, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Only a started child is stored; a failed fork returns -1, which RunChild turns into 127.
    if (pid > 0) {
        Note(pid);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return pid;
}

int WaitChild(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            Forget(pid);
            return 127;
        }
    }
    Forget(pid);
    // A child killed by SIGTERM (15), for example, gives 128 + 15 = 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t WaitAnyChild(int* status) {
    int raw;
    pid_t pid;
    while ((pid = waitpid(-1, &raw, 0)) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    Forget(pid);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return pid;
}

int RunChild(const std::vector<std::string>& args, const std::string& errorPath) {
    pid_t pid = StartChild(args, errorPath);
    return pid < 0 ? 127 : WaitChild(pid);
}

// Signals already ignored are left alone, so a run started with them ignored keeps ignoring them.
void ForwardSignalsToChildren() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current;
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = PassOn;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}
