// Runs a shell command and returns what it printed, for checks against the
// system's own tools (getfacl, getfattr, stat).
#pragma once

#include <stdio.h>

#include <string>

namespace kestrova::fileaux {

inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace kestrova::fileaux
