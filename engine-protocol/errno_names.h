// Names for operating-system error codes as the protocol reports them. The
// shell was written against one platform's numbering, so the tables are keyed
// by the symbolic constants: the same names come out whatever the numbers.
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// "ENOENT" for the codes the protocol names, "E" + decimal code otherwise.
std::string errno_name(int code);

// The class word used in I/O messages ("NotFound", "BrokenPipe"...);
// "Uncategorized" for codes with none.
std::string_view errno_class_name(int code);

}  // namespace kestrova
