// copyXattrs: the source's extended attributes written onto the destination,
// except those the system keeps for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "addons/fileaux/io_failure.h"

namespace kestrova::fileaux {

struct XattrLimits {
  std::size_t max_value = std::size_t{1} << 20;  // a larger value is left out
  std::size_t max_total = std::size_t{1} << 24;  // the bytes one call writes at most
};

// Names never copied: the system's own bookkeeping, and the namespaces that
// hold security labels, capabilities, ACLs and root-only data, which a copy
// made by a privileged shell would otherwise carry past the system's checks.
bool is_skipped_xattr(std::string_view name);

// The number of attributes written. Fails only when a file cannot be opened
// or the source's names cannot be listed; any one attribute that cannot be
// copied is left out.
IoResult<std::uint32_t> copy_xattrs(std::string_view source, std::string_view destination,
                                    const XattrLimits& limits = {});

}  // namespace kestrova::fileaux
