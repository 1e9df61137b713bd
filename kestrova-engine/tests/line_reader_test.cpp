/*
 * Checks how LineReader splits, limits and ends its input. Two helpers carry the tests: read_all
 * runs a whole input through a pipe and collects the results before the end, and shape reduces
 * them to kind and length.
 */
#include "kestrova-engine/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace kestrova {
namespace {

// Feeds bytes through a pipe from another thread, as the shell would.
std::vector<LineReader::Result> read_all(std::string input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // A pipe holds far less than the 5,000,000-byte case, so writing and reading on one thread would
  // block forever. Closing the write end gives the reader its end of input.
  std::thread writer([fd = fds[1], input = std::move(input)] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  LineReader reader(fds[0]);
  std::vector<LineReader::Result> results;
  for (;;) {
    LineReader::Result r = reader.next();
    if (r.kind == LineReader::Kind::end) break;
    results.push_back(std::move(r));
  }
  writer.join();
  ::close(fds[0]);
  return results;
}

using Kind = LineReader::Kind;

std::vector<std::pair<Kind, std::size_t>> shape(const std::vector<LineReader::Result>& results) {
  std::vector<std::pair<Kind, std::size_t>> out;
  for (const auto& r : results) out.emplace_back(r.kind, r.text.size());
  return out;
}

TEST(LineReader, SplitsLinesAndDropsOneCarriageReturn) {
  // The empty line and the one of space, tab, form feed and carriage return are skipped, which
  // leaves four results.
  const auto results = read_all("a\r\nb\r\r\n\n \t\f\r\n\x0b\nlast");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].text, "a");
  EXPECT_EQ(results[1].text, "b\r");
  EXPECT_EQ(results[2].text, "\x0b");  // a vertical tab is not blank
  EXPECT_EQ(results[3].text, "last");  // no line feed at the end of input
}

TEST(LineReader, KeepsLinesUpTo65536Bytes) {
  const std::string max(65536, 'x');
  // The limit applies without the line end: 65,536 bytes plus a carriage return fit, while 65,537
  // other bytes do not.
  const std::vector<std::pair<std::string, std::vector<std::pair<Kind, std::size_t>>>> cases = {
      {max + "\n", {{Kind::line, 65536}}},
      {max + "\r\n", {{Kind::line, 65536}}},
      {max + "x\n", {{Kind::too_long, 0}}},
      {max + "x\r\n", {{Kind::too_long, 0}}},
      {max + "xx", {{Kind::too_long, 0}}},
      {std::string(5'000'000, 'y') + "\nok\n", {{Kind::too_long, 0}, {Kind::line, 2}}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(shape(read_all(input)), expected);
}

TEST(LineReader, EndsAtAClosedDescriptor) {
  // read fails on descriptor -1, and the reader reports that as the end.
  LineReader reader(-1);
  EXPECT_EQ(reader.next().kind, Kind::end);
}

}  // namespace
}  // namespace kestrova
