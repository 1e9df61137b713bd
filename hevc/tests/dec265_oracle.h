// dec265 as the second decoder the tests compare with: a stream (NAL units
// or a file already on disk) decoded by `libde265-dec265 -q -t 0`, its
// frames in output order as the YUV file dec265 writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hevc_test {

// A failed dec265 run (a status other than 0) records a fatal failure that
// names the command and repeats dec265's messages, and gives back whatever
// frames it wrote before it stopped. A caller that must not go on without
// the frames wraps the call: ASSERT_NO_FATAL_FAILURE(yuv = dec265Decode(...)).
// `options` go on dec265's command line as they are, e.g. "-c" or
// "--disable-deblocking --disable-sao".
std::vector<uint8_t> dec265Decode(const std::vector<std::vector<uint8_t>>& units, const std::string& options = "");
std::vector<uint8_t> dec265DecodeFile(const std::filesystem::path& stream, const std::string& options = "");

}  // namespace hevc_test
