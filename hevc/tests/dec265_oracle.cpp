/*
 * Runs the dec265 command line tool through the shell and returns the YUV file it writes as bytes.
 * Both entry points make a fresh temporary directory, let decodeIn run the tool there, and delete
 * the directory once the frames are in memory. One first writes its NAL units to a file; the other
 * decodes a file in place.
 */
#include "hevc/tests/dec265_oracle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace hevc_test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, so a run that wrote no frames yields an empty
// vector.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The path in single quotes, for the shell.
std::string quoted(const fs::path& path) {
  // A quote inside the path closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A directory of its own for each run: tests of one binary run in parallel
// processes under ctest, and one process may run dec265 many times.
fs::path freshDirectory() {
  static std::atomic<unsigned> runs{0};
  const fs::path dir =
      fs::temp_directory_path() / ("kestrova-dec265-" + std::to_string(getpid()) + "-" + std::to_string(runs++));
  // Clears what an earlier process with the same id may have left.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Separate from decodeIn because FAIL() needs a function returning void.
void reportFailedRun(const std::string& command, int status, const std::string& messages) {
  const std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                            : "ended with wait status " + std::to_string(status);
  FAIL() << command << "\n" << how << "\n" << messages;
}

std::vector<uint8_t> decodeIn(const fs::path& dir, const fs::path& stream, const std::string& options) {
  const fs::path out = dir / "out.yuv";
  const fs::path log = dir / "dec265.log";
  const std::string command = "libde265-dec265 -q -t 0 " + (options.empty() ? "" : options + " ") + "-o " +
                              quoted(out) + " " + quoted(stream);
  const int status = std::system((command + " >" + quoted(log) + " 2>&1").c_str());
  if (status != 0) {
    const std::vector<uint8_t> messages = readBytes(log);
    reportFailedRun(command, status, std::string(messages.begin(), messages.end()));
  }
  return readBytes(out);
}

}  // namespace

std::vector<uint8_t> dec265Decode(const std::vector<std::vector<uint8_t>>& units, const std::string& options) {
  const fs::path dir = freshDirectory();
  {
    // The enclosing block closes the file, flushing it before dec265 reads it.
    std::ofstream file(dir / "in.hevc", std::ios::binary);
    for (const auto& nal : units) {
      // The length is explicit because the start code begins with zero bytes.
      file.write("\0\0\0\1", 4);
      file.write(reinterpret_cast<const char*>(nal.data()), static_cast<std::streamsize>(nal.size()));
    }
  }
  std::vector<uint8_t> yuv = decodeIn(dir, dir / "in.hevc", options);
  fs::remove_all(dir);
  return yuv;
}

std::vector<uint8_t> dec265DecodeFile(const fs::path& stream, const std::string& options) {
  const fs::path dir = freshDirectory();
  std::vector<uint8_t> yuv = decodeIn(dir, stream, options);
  fs::remove_all(dir);
  return yuv;
}

}  // namespace hevc_test
