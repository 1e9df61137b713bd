// The x265 streams with decoded picture hash SEI of streams/hash, their
// decoded frames (streams/hash/make-hash-streams) and the decoder run that
// reports their units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hevc/tests/callback_log.h"
#include "hevc_dec.h"

namespace hevc_test {

struct HashStream {
  std::string name;
  int width;
  int height;
  int chromaFormat;
  int bitDepth;
  std::string recon;
};

std::vector<HashStream> hashStreams();
std::vector<uint8_t> readStreamFile(const std::string& path);

// The decoded frames of a stream as pictures over their own planes.
class ReconFrames {
 public:
  explicit ReconFrames(const HashStream& stream);
  size_t size() const { return pictures_.size(); }
  tz7_Picture& operator[](size_t i) { return pictures_[i]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<tz7_Picture> pictures_;
};

// Every unit of the stream through a decoder opened with `flags` and worker
// threads off; the log holds what it reported. The samples are released.
void decodeUnits(const std::vector<std::vector<uint8_t>>& units, uint32_t flags, CallbackLog& log);
void decodeStream(const std::string& path, uint32_t flags, CallbackLog& log);

}  // namespace hevc_test
