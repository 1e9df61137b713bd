// Pictures of 16x16 CTBs that hold one PCM coding unit each, written
// bin by bin with the test-side arithmetic coder: tiles, wavefront rows and
// dependent slice segments with known content and exact entry points.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hevc/tests/bit_writer.h"

namespace hevc_test {

struct PcmStreamConfig {
  int width = 64;  // multiples of 16
  int height = 64;
  int chromaFormat = 1;
  int tileColumns = 1;  // uniform spacing
  int tileRows = 1;
  bool wavefronts = false;
  // Where each slice segment starts (raster CTB address) and whether it
  // is dependent; the first is {0, false}.
  std::vector<std::pair<int, bool>> segments = {{0, false}};

  // Deblocking, in which the PCM blocks take part unless the SPS keeps
  // them out. With slice switches the PPS lets each slice override its
  // deblocking: entry k belongs to the k-th independent segment.
  struct SliceFilter {
    bool deblockingDisabled = false;
    bool acrossSlices = false;
    int betaOffsetDiv2 = 0;
    int tcOffsetDiv2 = 0;
  };
  bool pcmLoopFilterDisabled = false;
  bool acrossTiles = true;
  bool acrossSlices = false;  // the PPS's switch; slices choose within it
  std::vector<SliceFilter> sliceFilters;
};

PcmStreamConfig pcmConfig(int width, int height, int chromaFormat, int tileColumns, int tileRows, bool wavefronts,
                          std::vector<std::pair<int, bool>> segments);

// The sample each plane holds at (x, y) of that plane (8 bits). Pictures
// of one stream tell themselves apart by `seed`: a picture predicted from
// the wrong reference shows.
int pcmSample(int plane, int x, int y, int seed = 0);

// pcm_sample() of the size x size luma block at (x0, y0) and of its
// chroma blocks, at 8 bits.
void writePcmBlock(BitWriter& bits, int chromaFormat, int x0, int y0, int size, int seed);

// The SPS unit of such a stream.
std::vector<uint8_t> pcmSpsUnit(const PcmStreamConfig& config);
// VPS, SPS, PPS and the picture's slice segments, as NAL units.
std::vector<std::vector<uint8_t>> pcmStream(const PcmStreamConfig& config);

// Pictures with the deblocking switches x265 never sets: a slice that does
// not deblock beside or above one that does (their border belongs to the
// CTU right of or below it), filtering across slice and tile borders or
// not, per-slice offsets carried on through dependent segments, and PCM
// blocks kept out of the loop filter.
struct NamedPcmConfig {
  std::string name;
  PcmStreamConfig config;
};
std::vector<NamedPcmConfig> deblockingSwitchPictures();

}  // namespace hevc_test
