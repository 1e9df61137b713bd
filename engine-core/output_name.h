// The only names the engine gives the files it creates: hidden temporary
// names of the form ".<prefix>.kestrova-<stamp>[-<tag>].tmp". Anything else
// could be a file the user keeps, so the engine never writes to it.
#pragma once

#include <optional>
#include <string_view>

namespace kestrova {

struct HiddenTempName {
  std::string_view prefix;  // may itself hold ".kestrova-"
  std::string_view stamp;   // 8 lower-case hex digits
  std::optional<std::string_view> tag;  // 6 to 10 of a-z and 0-9
};

// The parts of a hidden temporary name (views into `name`), or nothing when
// the name breaks the pattern. The prefix must be valid UTF-8 and hold no
// ":", line or paragraph break.
std::optional<HiddenTempName> parse_hidden_temp_name(std::string_view name);

}  // namespace kestrova
