/*
 * Checks the helpers used at engine start and when a job completes: environment and argument
 * parsing, scratch folders, rounding of elapsed times and the footprint field of replies. Each
 * test calls its function directly, without a running server. Environment and argument lists are
 * built as null-terminated pointer arrays over strings that outlive the call.
 */
#include "kestrova-engine/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "kestrova-engine/image_thread.h"
#include "kestrova-engine/process_memory.h"

namespace kestrova {
namespace {

// A match needs the exact upper-case prefix with its underscore at the start of the name, so qz_a,
// XQZ_A and QZ stay out. A bare QZ_ and a name holding a non-ASCII byte still count.
TEST(Startup, RemovesProductVariablesButTheThreadCount) {
  std::vector<std::string> env = {"QZ_A=1", "QZ_=2", "QZ_THR=4", "qz_a=3", "XQZ_A=4", "QZ=5", "PATH=/bin",
                                  "QZ_RAW_DUMP_INTERMEDIATE_JPG=/tmp/x", "QZ_\xFF=6"};
  std::vector<char*> ptrs;
  for (auto& e : env) ptrs.push_back(e.data());
  ptrs.push_back(nullptr);
  EXPECT_EQ(collect_product_env(ptrs.data()),
            (std::vector<std::string>{"QZ_A", "QZ_", "QZ_RAW_DUMP_INTERMEDIATE_JPG", "QZ_\xFF"}));
}

TEST(Startup, ReadsThreadCountsAndTheProtocolArgument) {
  // Zero, values above 256 and text that is not wholly a number fall back to 1. A leading plus is
  // accepted, a leading space is not.
  const std::vector<std::pair<const char*, std::uint32_t>> threads = {
      {nullptr, 1}, {"", 1}, {"0", 1}, {"257", 1}, {"-1", 1}, {" 4", 1}, {"4x", 1},
      {"4", 4},     {"+4", 4}, {"256", 256}, {"99999999999", 1}};
  for (const auto& [text, n] : threads) EXPECT_EQ(threads_from_env(text), n) << (text ? text : "(unset)");

  // 4294967297 is 2^32 + 1, which would pass as 1 if the parser wrapped to 32 bits.
  const std::vector<std::pair<std::vector<std::string>, bool>> args = {
      {{}, false},
      {{"--protocol"}, false},
      {{"--protocol", "1"}, true},
      {{"--protocol", "+1"}, true},
      {{"--protocol", "01"}, true},
      {{"--protocol", "2"}, false},
      {{"--protocol", " 1"}, false},
      {{"--protocol", "1", "x"}, false},
      {{"--Protocol", "1"}, false},
      {{"--protocol", "4294967297"}, false},
  };
  for (const auto& [list, ok] : args) {
    std::vector<std::string> argv = {"kestrova-engine"};
    argv.insert(argv.end(), list.begin(), list.end());
    std::vector<char*> ptrs;
    for (auto& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    EXPECT_EQ(protocol_arguments_ok(static_cast<int>(argv.size()), ptrs.data()), ok);
  }
}

TEST(Startup, ScratchFoldersArePrivateAndDistinct) {
  char tmpl[] = "/tmp/kestrova-scratch-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ::setenv("TMPDIR", tmpl, 1);
  Expected<std::string> a = create_scratch_dir();
  Expected<std::string> b = create_scratch_dir();
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const std::string prefix = std::string(tmpl) + "/kestrova-engine-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(a->substr(0, prefix.size()), prefix);
  // The 16 characters after the process id tell apart the folders of one process.
  EXPECT_EQ(a->size(), prefix.size() + 16);
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  remove_tree(*a);
  remove_tree(*b);
  EXPECT_NE(::stat(a->c_str(), &st), 0);
  ::rmdir(tmpl);
}

TEST(JobCompletion, RoundsElapsedMillisecondsHalfAwayFromZero) {
  using std::chrono::nanoseconds;
  // 2.4996 ms must give 2: rounding to microseconds or tenths first would reach 2.5 and then 3.
  EXPECT_EQ(elapsed_ms(nanoseconds(2'499'600)), 2.0);
  EXPECT_EQ(elapsed_ms(nanoseconds(2'500'000)), 3.0);
  EXPECT_EQ(elapsed_ms(nanoseconds(-5)), 0.0);
}

TEST(Footprint, IsAddedToObjectRepliesOnly) {
  // Trailing blanks and a line ending must not keep the reply from being parsed.
  const std::string with = add_footprint(R"({"id":1,"ok":true,"value":{}})" "  \r\n");
  const Json parsed = *parse_json_strict(with);
  EXPECT_TRUE(parsed["footprintBytes"].is_number_unsigned());
  EXPECT_GT(parsed["footprintBytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(with.find(R"({"footprintBytes":)"), 0u);  // sorted first
  EXPECT_EQ(add_footprint("[1]"), "[1]");
  EXPECT_EQ(add_footprint("not json"), "not json");
}

}  // namespace
}  // namespace kestrova
