// Descriptors that name a file without opening it (O_PATH), and the checked
// way from one of them to a descriptor that may be read or given an ioctl.
// Everything learnt about a file is learnt from the descriptor, never from a
// second look at its path, so a path swapped for another file in between
// cannot send a call to the wrong file.
#pragma once

#include <string_view>

#include "addons/fileaux/io_failure.h"
#include "addons/fileaux/unique_fd.h"

namespace kestrova::fileaux {

// The file at path itself, a final symbolic link included, opened with no
// permission but search permission on its folders and without any of a
// device's open side effects. A path with a zero byte is "InvalidInput"; one
// that does not resolve fails with the open's errno.
IoResult<UniqueFd> open_path_only(std::string_view path);

// A read-only descriptor on the very file that path_fd names, when that file
// is a regular file or a folder and this process may read it. Any other kind
// of file is "InvalidInput"; a refused open fails with its errno.
IoResult<UniqueFd> reopen_for_reading(int path_fd);

}  // namespace kestrova::fileaux
