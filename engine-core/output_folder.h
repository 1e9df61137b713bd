// Opens the folder an output file goes into, walking down from the root one
// folder at a time so that nobody but the superuser can redirect the walk
// with a symbolic link.
#pragma once

#include <string>
#include <vector>

#include "engine-core/unique_fd.h"
#include "engine-protocol/expected.h"

namespace kestrova {

// `folders` are the names below the root, as split_output_path gives them.
// A symbolic link on the way is followed only when it belongs to the
// superuser and lies in a superuser-owned folder that neither group nor others
// may write; every link its target leads through must meet the same rule.
// Otherwise "output refused: symlinked folder" (errno ELOOP). Every other
// failure is a "write failed: ..." I/O error.
Expected<UniqueFd> open_output_folder(const std::vector<std::string>& folders);

}  // namespace kestrova
