// The manual pages of the checkout's man/ folder, for the documentation tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Full paths of man/*.1, sorted.
inline std::vector<std::string> ManualPages() {
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(TOOLKIT_SOURCE_DIR "/man")) {
        if (entry.path().extension() == ".1") {
            pages.push_back(entry.path().string());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// "scalaire" for ".../man/scalaire.1".
inline std::string PageName(const std::string& page) {
    return std::filesystem::path(page).stem().string();
}
