#include "kestrova-engine/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrova {
namespace {

// Room for the longest line plus its carriage return; one byte more and the
// line is too long whatever follows.
constexpr std::size_t kKeepLimit = LineReader::kMaxLineBytes + 1;

}  // namespace

bool is_blank_line(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

bool LineReader::fill() {
  if (at_end_) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of input, a closed descriptor, or any other read error: all end the loop.
    at_end_ = true;
    return false;
  }
}

LineReader::Result LineReader::next_raw() {
  std::string line;
  bool dropped = false;
  bool saw_any = false;
  for (;;) {
    if (start_ == end_ && !fill()) {
      if (!saw_any) return {Kind::end, {}};
      break;  // a last line without its line feed
    }
    saw_any = true;
    const char* chunk = buffer_ + start_;
    const std::size_t available = end_ - start_;
    const void* lf = std::memchr(chunk, '\n', available);
    const std::size_t take = lf ? static_cast<const char*>(lf) - chunk : available;
    if (!dropped) {
      if (line.size() + take > kKeepLimit) {
        dropped = true;
        std::string().swap(line);
      } else {
        line.append(chunk, take);
      }
    }
    start_ += take;
    if (lf) {
      ++start_;
      break;
    }
  }
  if (dropped) return {Kind::too_long, {}};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineBytes) return {Kind::too_long, {}};
  return {Kind::line, std::move(line)};
}

LineReader::Result LineReader::next() {
  for (;;) {
    Result r = next_raw();
    if (r.kind != Kind::line || !is_blank_line(r.text)) return r;
  }
}

}  // namespace kestrova
