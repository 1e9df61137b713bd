// A fixture for tests on the real photos tools/fetch-sample-photos makes;
// ctest says where they are through KESTROVA_SAMPLE_PHOTOS.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrova::test {

// Finds the sample folder and loads photos from it. A failed ASSERT in SetUp keeps the test body
// from running, so one wrong setting gives one clear message.
class SamplePhotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("KESTROVA_SAMPLE_PHOTOS");
    ASSERT_NE(folder, nullptr) << "KESTROVA_SAMPLE_PHOTOS is not set; run the tests through ctest";
    folder_ = folder;
    // One photo stands for the whole set; others are not checked until they are read.
    ASSERT_TRUE(std::filesystem::is_regular_file(folder_ / "astronaut-q95-420.jpg"))
        << folder_ << " holds no sample photos; run tools/fetch-sample-photos " << folder_;
  }

  std::vector<std::uint8_t> photo(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    // A missing photo marks the test as failed but still returns an empty vector.
    EXPECT_TRUE(in) << name;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_;
};

}  // namespace kestrova::test
