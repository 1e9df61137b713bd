// What every test of the core's C interface needs: the core started for the
// test, and call outputs released the way callers must release them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qzx.h"

namespace qz::qzx_test {

using Bytes = std::vector<unsigned char>;

// Starts the core for one test and stops it after.
struct Core {
  Core() { EXPECT_EQ(qzx_start(), QZX_SUCCESS); }
  ~Core() { qzx_stop(); }
};

// A call's output, released with qzx_free.
struct Output {
  std::uint8_t* data = nullptr;
  std::size_t len = 0;
  ~Output() { qzx_free(data); }
  Bytes bytes() const { return data ? Bytes(data, data + len) : Bytes{}; }
};

}  // namespace qz::qzx_test
