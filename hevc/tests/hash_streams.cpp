/*
 * Supplies tests with the listed hash streams, their expected frames and a decoder run.
 * hashStreams turns the manifest into rows with full paths, ReconFrames slices a raw frame file
 * into pictures, and decodeStream splits a stream into units for decodeUnits, which leaves the
 * results in the caller's log.
 */
#include "hevc/tests/hash_streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "hevc/tests/bit_writer.h"

namespace hevc_test {

const std::string kHashStreams = std::string(HEVC_STREAMS_DIR) + "/hash";

// A file that cannot be opened records a test failure but does not stop the caller, which goes on
// with an empty vector.
std::vector<uint8_t> readStreamFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<HashStream> hashStreams() {
  std::ifstream f(kHashStreams + "/streams.txt");
  std::vector<HashStream> rows;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    HashStream s;
    words >> s.name >> s.width >> s.height >> s.chromaFormat >> s.bitDepth >> s.recon;
    s.name = kHashStreams + "/" + s.name + ".hevc";
    s.recon = kHashStreams + "/" + s.recon;
    rows.push_back(s);
  }
  // An empty list would let tests that loop over the rows pass without checking a stream.
  EXPECT_FALSE(rows.empty());
  return rows;
}

// The planes point into bytes_, so a picture is usable as long as this object keeps that buffer. A
// 64x48 4:2:0 frame at 10 bits takes 6144 luma bytes and two chroma planes of 1536, 9216 in total.
ReconFrames::ReconFrames(const HashStream& s) : bytes_(readStreamFile(s.recon)) {
  const int sampleBytes = s.bitDepth > 8 ? 2 : 1;
  const int chromaWidth = s.chromaFormat == 0 ? 0 : s.width / 2;
  const int chromaHeight = s.chromaFormat == 1 ? s.height / 2 : s.chromaFormat == 2 ? s.height : 0;
  const size_t lumaBytes = size_t(s.width) * s.height * sampleBytes;
  const size_t chromaBytes = size_t(chromaWidth) * chromaHeight * sampleBytes;
  const size_t frameBytes = lumaBytes + 2 * chromaBytes;
  // Bytes at the end that do not fill a whole frame are left out.
  for (size_t offset = 0; offset + frameBytes <= bytes_.size(); offset += frameBytes) {
    tz7_Picture p{};
    p.width = static_cast<uint16_t>(s.width);
    p.height = static_cast<uint16_t>(s.height);
    p.chroma_format = s.chromaFormat;
    p.luma_bytes = p.chroma_bytes = static_cast<uint8_t>(sampleBytes);
    p.luma_bit_depth = p.chroma_bit_depth = static_cast<uint8_t>(s.bitDepth);
    p.plane[0] = bytes_.data() + offset;
    // Strides count samples, not bytes, so they stay equal to the plane width at two bytes per
    // sample.
    p.stride[0] = s.width;
    if (chromaBytes > 0) {
      p.plane[1] = p.plane[0] + lumaBytes;
      p.plane[2] = p.plane[1] + chromaBytes;
      p.stride[1] = p.stride[2] = chromaWidth;
    }
    pictures_.push_back(p);
  }
}

void decodeUnits(const std::vector<std::vector<uint8_t>>& units, uint32_t flags, CallbackLog& log) {
  HevcDecSettings s = settingsWithThreads(0);
  s.flags = flags;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  ASSERT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  for (const auto& unit : units) {
    tz7_MediaSample* sample = log.makeSample(unit);
    hevc_error_t code;
    // Every picture context in use: the queued work frees one.
    while ((code = hevc_dec_put_sample(decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      ASSERT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
    }
    EXPECT_EQ(code, HEVC_OK);
  }
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  // The samples are given back after the flush, when the queued work has run, and before the
  // decoder they belong to is closed.
  for (const auto& sent : log.sentSamples()) EXPECT_EQ(hevc_dec_release_sample(decoder, sent.first), HEVC_OK);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
}

void decodeStream(const std::string& path, uint32_t flags, CallbackLog& log) {
  decodeUnits(splitAnnexB(readStreamFile(path)), flags, log);
}

}  // namespace hevc_test
