// Driver of evaluer: the pictures named, the per-picture step on -j children (or in this
// process with -p), then the gathering.
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "evaluer.h"

namespace {

// The pictures named: each file as given, each folder's picture files (by their extension), in
// the order of their names; a second picture of the same file name is left out.
struct Input {
    std::string path;
    std::string reason; // why it is left out before it starts, or ""
};

// A given file is taken without checking that it is a picture. A folder's entries are kept only
// when ParseImageName accepts them and their kind is not KindGris, KindPlans or KindIndex; names
// starting with '.' are skipped.
std::vector<Input> ListPictures() {
    std::vector<Input> inputs;
    std::map<std::string, std::string> seen;
    auto add = [&](const std::string& path) {
        Input input{path, ""};
        std::string name = BaseName(path);
        auto found = seen.find(name);
        // The first path with a name keeps it. A later one stays in the list with a reason, so it
        // is reported rather than dropped.
        if (found != seen.end()) {
            input.reason = path + " : meme nom de fichier que " + found->second +
                           " (les resultats sont ranges par nom)";
        } else {
            seen[name] = path;
        }
        inputs.push_back(input);
    };
    for (const std::string& given : evaluation.inputs) {
        struct stat status;
        // Anything stat cannot read, or that is not a folder, goes in as a file; its errors show
        // up in the per-picture step.
        if (stat(given.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            add(given);
            continue;
        }
        std::vector<std::string> names;
        if (DIR* dir = opendir(given.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                ImageName parsed;
                std::string unused;
                if (name[0] != '.' && ParseImageName(given + "/" + name, &parsed, &unused) &&
                    parsed.kind != KindGris && parsed.kind != KindPlans &&
                    parsed.kind != KindIndex) {
                    names.push_back(name);
                }
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            add(given + "/" + name);
        }
    }
    return inputs;
}

// %.17g gives the child each rate back as the same double. The child's settings line then matches
// this process's, and its file is taken as done.
std::string ChildRates() {
    std::string text;
    for (size_t i = 0; i < evaluation.rates.size(); i++) {
        char rate[40];
        snprintf(rate, sizeof rate, "%.17g", evaluation.rates[i]);
        text += (i ? "," : "") + std::string(rate);
    }
    return text;
}

std::string ChildMethods() {
    std::string text;
    for (size_t i = 0; i < evaluation.methods.size(); i++) {
        text += std::string(i ? "," : "") + kMethods[evaluation.methods[i]].name;
    }
    return text;
}

// Uses the second line of the picture's .echec (the first is the settings line). Without that file
// or line it names the child's status, e.g. 137 for a child ended by signal 9.
std::string FailureReason(const std::string& name, int status) {
    FILE* file = fopen(FailureFile(name).c_str(), "r");
    std::string reason;
    if (file != nullptr) {
        char line[4096];
        if (fgets(line, sizeof line, file) && fgets(line, sizeof line, file)) {
            reason = line;
            while (!reason.empty() && reason.back() == '\n') {
                reason.pop_back();
            }
        }
        fclose(file);
    }
    if (reason.empty()) {
        reason =
            name + " : l'etape par image s'est arretee (statut " + std::to_string(status) + ")";
    }
    return reason;
}

// Records a picture left out before it started, as the per-picture step would.
void LeaveOut(const Input& input) {
    std::string unused;
    // The ".doublon" suffix gives the duplicate its own failure file, so it never replaces the
    // first picture's .echec or .tsv. A failed write is ignored.
    WriteWhole(FailureFile(BaseName(input.path) + ".doublon"),
               SettingsLine() + "\n" + input.reason + "\n", &unused);
}

// For -p, the pictures run one after another in this process. The result is 1 when any picture was
// left out or failed.
int RunPictures(const std::vector<Input>& inputs) {
    int failed = 0;
    for (const Input& input : inputs) {
        std::string reason = input.reason;
        // A picture with a reason is never evaluated; done stays false and the reason is printed.
        bool done = reason.empty() && EvaluatePicture(input.path, &reason);
        if (!input.reason.empty()) {
            LeaveOut(input);
        }
        if (done) {
            fprintf(stderr, "evaluer : %s : faite\n", input.path.c_str());
        } else {
            fprintf(stderr, "evaluer : %s\n", reason.c_str());
            failed = 1;
        }
    }
    return failed;
}

int RunWhole(const std::vector<Input>& inputs) {
    // 0 means one job per online processor. The count is then clamped to between 1 and
    // kMaxChildren, so e.g. -j 5000 runs 1024 at once.
    long jobs = evaluation.jobs > 0 ? evaluation.jobs : sysconf(_SC_NPROCESSORS_ONLN);
    jobs = std::max(1L, std::min<long>(jobs, kMaxChildren));
    StartProgress(static_cast<long>(inputs.size()),
                  static_cast<long>(evaluation.rates.size() * evaluation.methods.size()));
    std::string self = OwnFolder() + "/evaluer";
    std::map<pid_t, std::string> running;
    int failed = 0;
    size_t next = 0;
    // Each turn fills the free slots, then waits for one child. The loop ends when every input is
    // started and no child runs.
    while (next < inputs.size() || !running.empty()) {
        while (next < inputs.size() && static_cast<long>(running.size()) < jobs) {
            const Input& input = inputs[next++];
            std::string name = BaseName(input.path);
            if (!input.reason.empty()) {
                LeaveOut(input);
                ProgressPicture(name, false, false, input.reason);
                failed = 1;
                continue;
            }
            // A picture already done with these settings is not started again, and a .echec left
            // by an earlier failed run is removed.
            if (PictureDone(name)) {
                remove(FailureFile(name).c_str());
                ProgressPicture(name, true, true, "");
                continue;
            }
            // The child gets this run's settings explicitly, so its SettingsLine matches. "--"
            // keeps a path that starts with '-' from being read as an option. Its standard error
            // goes to /dev/null, leaving the progress line alone.
            std::vector<std::string> args = {self, "-p",         "-o", evaluation.folder,
                                             "-r", ChildRates(), "-m", ChildMethods()};
            if (evaluation.levels > 0) {
                args.insert(args.end(), {"-n", std::to_string(evaluation.levels)});
            }
            args.insert(args.end(), {"--", input.path});
            pid_t pid = StartChild(args, "/dev/null");
            if (pid < 0) {
                ProgressPicture(name, false, false, "impossible de lancer " + self);
                failed = 1;
                continue;
            }
            running[pid] = name;
        }
        // Reached when every remaining input was skipped or failed to start; the outer test then
        // ends the loop.
        if (running.empty()) {
            continue;
        }
        int status;
        pid_t pid = WaitAnyChild(&status);
        auto found = running.find(pid);
        // A pid that is not in running is ignored. -1 means no child is left, and breaking then
        // keeps the loop from spinning.
        if (found == running.end()) {
            if (pid < 0) {
                break;
            }
            continue;
        }
        std::string name = found->second;
        running.erase(found);
        // Success needs both a zero status and the picture's points on disk with these settings.
        if (status == 0 && PictureDone(name)) {
            ProgressPicture(name, true, false, "");
        } else {
            ProgressPicture(name, false, false, FailureReason(name, status));
            failed = 1;
        }
    }
    EndProgress();
    return failed;
}

} // namespace

int main(int argc, char** argv) {
    OptionsOutcome outcome = ParseOptions(argc, argv);
    if (outcome != OptionsRun) {
        return outcome == OptionsHelp ? 0 : 1;
    }
    ForwardSignalsToChildren();
    if (evaluation.mode == ModeGather) {
        return Gather(evaluation.inputs);
    }
    std::string message;
    // The folder must exist before duplicates are noted or cleared in its points/.
    if (!PrepareFolder(&message)) {
        fprintf(stderr, "evaluer : %s\n", message.c_str());
        return 1;
    }
    std::vector<Input> inputs = ListPictures();
    if (inputs.empty()) {
        // Only the first input is named, even when several were given.
        fprintf(stderr, "evaluer : aucune image dans %s\n", evaluation.inputs[0].c_str());
        return 1;
    }
    // A second picture of a name is noted as such; a note of an earlier run is dropped when the
    // name is no longer given twice.
    for (const Input& input : inputs) {
        if (input.reason.empty()) {
            remove(FailureFile(BaseName(input.path) + ".doublon").c_str());
        }
    }
    if (evaluation.mode == ModePicture) {
        return RunPictures(inputs);
    }
    int failed = RunWhole(inputs);
    // The gathering runs even when pictures failed. It has no parts, so it reads only this
    // folder's points/; either failure makes the exit status 1.
    int gathered = Gather({});
    return failed || gathered ? 1 : 0;
}
