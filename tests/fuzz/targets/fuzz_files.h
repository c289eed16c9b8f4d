// Files for the fuzz targets: the readers under test take names, so each input is written to a
// file in a folder of this process's own, removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The path of `name` in the process's folder, with `size` bytes of `data` written to it.
std::string WriteFuzzFile(const char* name, const uint8_t* data, size_t size);

// The path of `name` in the process's folder, written or not.
std::string FuzzPath(const char* name);
