// The joint histogram of an original and its result, as the text file the report plots.
#include <cstdio>

#include "apercu.h"
#include "image_files.h"

// Index is original*256 + result, so original 10 and result 12 count at 2572. Both images must
// have one channel and the same size.
std::vector<long long> JointHistogram(const Image& original, const Image& result) {
    std::vector<long long> counts(256 * 256, 0);
    for (size_t i = 0; i < original.samples.size(); i++) {
        counts[original.samples[i] * 256 + result.samples[i]]++;
    }
    return counts;
}

bool WriteHistogram(const std::string& path, const std::vector<long long>& counts,
                    std::string* message) {
    FILE* file = CreateOutput(path, "w", message);
    if (file == nullptr) {
        return false;
    }
    bool ok = true;
    // Index order sorts the lines by original level, then by result level. The first failed
    // fprintf ends the loop and reaches CloseOutput as false.
    for (int pair = 0; pair < 256 * 256 && ok; pair++) {
        if (counts[pair] > 0) {
            ok = fprintf(file, "%d\t%d\t%lld\n", pair / 256, pair % 256, counts[pair]) > 0;
        }
    }
    return CloseOutput(file, path, ok, message);
}
