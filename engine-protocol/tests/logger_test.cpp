/*
 * Checks which records the logger writes, byte for byte, and which it drops. Events go through a
 * Logger whose writer appends to a string and whose clock is a plain variable, so size caps and
 * the one-second window are tested without waiting. File fields depend on a salt set beforehand,
 * and the window tests depend on the order in which the clock is moved and events are logged.
 */
#include "engine-protocol/logger.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "engine-protocol/json.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

const std::string kSalt = "0123456789abcdefABCDEF0123456789";

// A logger writing into a string, on a clock the test moves by hand.
struct LogHarness {
  // Both callbacks capture this, so a harness must stay where it was built: a copy's logger would
  // still write to the first one's out and read its clock.
  std::string out;
  std::chrono::steady_clock::time_point now{};
  Logger logger{[this](std::string_view s) { out.append(s); }, [this] { return now; }};

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  // Leaves out empty, so the next check sees just what was logged after this call.
  std::string take() { return std::exchange(out, {}); }
};

// Expected digests were made with: printf %s "$SALT$NAME" | sha256sum | cut -c1-8
TEST(LogFileValue, HashesTheSaltedNameAndKeepsAShortExtension) {
  // The two img.png rows share a digest because only the part after the last slash or backslash is
  // hashed. A leading dot starts no extension, seven letters are too long to keep, and JPG is
  // lowered to jpg.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Users/x/Photos/IMG_0001.JPG", "h:66e19b08.jpg"},
      {"/p/photo.JPEG", "h:5d14ec7e.jpeg"},
      {"/home/u/.bashrc", "h:ee34c178"},
      {"/p/name.", "h:dd17c5de"},
      {"/p/a.tar.gz", "h:7d38375b.gz"},
      {"/p/pic.abcdefg", "h:76b80fe4"},
      {"C:\\dir\\img.png", "h:90bd2ef1.png"},
      {"img.png", "h:90bd2ef1.png"},
      {"/p/caf\xC3\xA9.jpg", "h:2d3fee9c.jpg"},
  };
  for (const auto& [path, value] : cases) EXPECT_EQ(log_file_value(kSalt, path), value) << path;
}

TEST(Logger, WritesOnlyTheAllowedFieldsWithTheirCaps) {
  LogHarness h;
  const std::string event70(70, 'e');
  const std::string long_text(300, 't');
  // path is no allowed field, a level field can't replace the record's own level, and the later of
  // two detail fields wins. The infinite bytes value is left out, and so is the file, as no salt
  // was set.
  h.logger.log_event(LogLevel::warn, event70,
                     {LogField::text("path", "/secret/a.jpg"), LogField::text("level", "error"),
                      LogField::text("detail", "first"), LogField::text("detail", long_text),
                      LogField::number("elapsedMs", 7), LogField::number("bytes", std::numeric_limits<double>::infinity()),
                      LogField::number("megapixels", 12.25), LogField::file("file", "/p/a.jpg")});
  EXPECT_EQ(h.take(), R"({"detail":")" + std::string(256, 't') + R"(","elapsedMs":7.0,"event":")" +
                          std::string(64, 'e') + R"(","level":"warn","megapixels":12.25})" + "\n");

  // A three-byte character across byte 64 is left out whole.
  h.logger.log_event(LogLevel::info, std::string(62, 'a') + "\xE2\x82\xAC" + "b");
  // The euro sign would fill bytes 63 to 65, so the cut falls back to 62. The b after it is
  // dropped too, not moved up into the gap.
  EXPECT_EQ(h.take(), R"({"event":")" + std::string(62, 'a') + R"(","level":"info"})" + "\n");
}

TEST(Logger, WritesFilesOnlyWhileAHelloGaveASalt) {
  LogHarness h;
  const std::vector<LogField> fields = {LogField::file("file", "/Users/x/Photos/IMG_0001.JPG"),
                                        LogField::number("threads", 1)};
  h.logger.log_event(LogLevel::info, "optimize.done", fields);
  h.logger.set_log_salt(kSalt);
  h.logger.log_event(LogLevel::info, "optimize.done", fields);
  // Taking the salt away must stop file fields again; a logger that kept the old one would fail on
  // the third line.
  h.logger.set_log_salt(std::nullopt);
  h.logger.log_event(LogLevel::info, "optimize.done", fields);
  EXPECT_EQ(h.lines(), (std::vector<std::string>{
                           R"({"event":"optimize.done","level":"info","threads":1.0})",
                           R"({"event":"optimize.done","file":"h:66e19b08.jpg","level":"info","threads":1.0})",
                           R"({"event":"optimize.done","level":"info","threads":1.0})"}));
}

TEST(Logger, DropsRecordsOver4096Bytes) {
  LogHarness h;
  const std::string escaped(256, '\x01');  // each byte is written as \u0001
  auto record_with_op = [&](const std::string& op) {
    h.logger.log_event(LogLevel::info, "e",
                       {LogField::text("code", escaped), LogField::text("detail", escaped), LogField::text("op", op)});
    return h.take();
  };
  // The line feed is taken off because the limit counts the record alone. Here base is 3130: two
  // fields of 256 * 6 bytes plus 58 bytes of keys and punctuation.
  const std::size_t base = record_with_op("").size() - 1;
  ASSERT_LT(base, 4096u);
  const std::size_t room = 4096 - base;
  // Escapes fill the 966 free bytes with just 161 characters. Plain letters would take 966 and
  // could run into a field cap like the 256 of detail.
  const std::string fill = std::string(room / 6, '\x01') + std::string(room % 6, 'a');
  EXPECT_EQ(record_with_op(fill).size(), 4097u);  // 4096 bytes and the line feed
  EXPECT_EQ(record_with_op(fill + "a"), "");
}

TEST(Logger, Keeps50RecordsPerWindowAndReportsTheRest) {
  LogHarness h;
  // The ticks fall at 0 to 590 ms, all in one window: 50 are written and 10 dropped. The tick at
  // 999 ms makes it 11.
  for (int i = 0; i < 60; ++i) {
    h.logger.log_event(LogLevel::info, "tick");
    h.now += 10ms;
  }
  EXPECT_EQ(h.lines().size(), 50u);
  h.take();

  h.now = std::chrono::steady_clock::time_point{} + 999ms;
  h.logger.log_event(LogLevel::info, "tick");
  EXPECT_EQ(h.take(), "");

  h.now = std::chrono::steady_clock::time_point{} + 1s;
  // The window is over at exactly 1 s. The first event after it brings out the summary, which
  // carries the number of dropped records in bytes and comes before the event itself.
  h.logger.log_event(LogLevel::info, "tock");
  EXPECT_EQ(h.lines(), (std::vector<std::string>{R"({"bytes":11,"event":"log.suppressed","level":"warn"})",
                                                 R"({"event":"tock","level":"info"})"}));
  h.take();

  // A quiet window has nothing to report.
  h.now += 5s;
  h.logger.log_event(LogLevel::info, "tock");
  EXPECT_EQ(h.take(), R"({"event":"tock","level":"info"})" "\n");
}

TEST(Logger, ADeathWhileWritingSilencesTheChannel) {
  int calls = 0;
  Logger logger([&](std::string_view) {
    if (++calls == 1) throw std::runtime_error("died while writing");
  });
  // The writer's exception passes through log_event to the caller. The count staying at 1 shows
  // that the second event never reached the writer.
  EXPECT_THROW(logger.log_event(LogLevel::info, "first"), std::runtime_error);
  logger.log_event(LogLevel::info, "second");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kestrova
