// The rows of one picture reconstructed from its CTU records by two
// LcuDecoders on two threads, row r on thread r % 2, each row kept two CTUs
// behind the row above as wavefront decoding keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/recon/lcu_decoder.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/recon_walk.h"

namespace hevc_test {

// The records of the last picture of a stream (16x16 CTBs, one slice)
// and the parameter sets and slice header it was decoded with.
struct LastPictureRecords {
  explicit LastPictureRecords(const std::vector<uint8_t>& stream);
  LastPictureRecords(const LastPictureRecords&) = delete;
  LastPictureRecords& operator=(const LastPictureRecords&) = delete;

  EntropyWalker walker{true};
  tz7_Sps sps{};
  tz7_Pps pps{};
  SliceHeader header{};
};

// Reconstructs `records` into planes shaped as `expected`'s (8-bit) and
// expects them equal, with no CTU failed. P slices pass their references:
// the rows then share one motion grid and write their motion blocks.
void expectTwoThreadRowsMatch(LastPictureRecords& records, const DecodedPicture& expected,
                              const wqkhevc::ReconReferences* references = nullptr);

}  // namespace hevc_test
