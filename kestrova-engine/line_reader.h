// Frames the request stream into lines. A line longer than the protocol
// allows is drained without being kept, so a multi-megabyte line costs no
// more memory than a long legal one.
#pragma once

#include <cstddef>
#include <string>

namespace kestrova {

class LineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 65536;
  static constexpr std::size_t kBufferBytes = 8192;

  enum class Kind { line, too_long, end };

  struct Result {
    Kind kind = Kind::end;
    std::string text;  // the line without its line end, for Kind::line
  };

  explicit LineReader(int fd) : fd_(fd) {}

  // The next line that is not blank. A read error ends the input.
  Result next();

 private:
  Result next_raw();
  bool fill();

  int fd_;
  char buffer_[kBufferBytes];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

// Empty, or nothing but spaces, tabs, line feeds, form feeds and carriage returns.
bool is_blank_line(const std::string& line);

}  // namespace kestrova
