// How an output path text divides into the folders to walk and the name of
// the file to create, and which path shapes the engine refuses to write to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine-protocol/expected.h"

namespace kestrova {

struct OutputPath {
  // Below the root, in order; "" and "." components are already dropped.
  std::vector<std::string> folders;
  // A hidden temporary name; it may still hold a NUL byte, which the delivery
  // refuses only once the folders were found.
  std::string name;
};

// Splits an absolute path, refusing in this order: "no file name" (the last
// component is empty, ".", ".." or not UTF-8), "name" (not a hidden temporary
// name), "dot-dot" (any ".." component), "no parent" (no "/" at all),
// "path form" (not absolute), "NUL" (a zero byte in a folder name).
Expected<OutputPath> split_output_path(std::string_view path);

}  // namespace kestrova
