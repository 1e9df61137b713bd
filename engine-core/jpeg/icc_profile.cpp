#include "engine-core/jpeg/icc_profile.h"

#include <algorithm>
#include <cstring>

#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

// "ICC_PROFILE", a zero byte, the sequence number and the chunk count.
constexpr std::size_t kChunkHeader = 14;
constexpr char kChunkSignature[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes

struct Chunk {
  std::uint8_t sequence;
  Bytes data;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> collect_icc_profile(Bytes jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return std::nullopt;

  std::vector<Chunk> chunks;
  std::size_t total = 0;
  for (const JpegSegment& segment : scan->segments) {
    if (segment.marker != jpeg_marker::kApp2) continue;
    const Bytes payload = segment_payload(jpeg, segment);
    // A chunk without a single byte of profile is not taken for one.
    if (payload.size() <= kChunkHeader) continue;
    if (std::memcmp(payload.data(), kChunkSignature, sizeof kChunkSignature) != 0) continue;
    chunks.push_back({payload[12], payload.subspan(kChunkHeader)});
    total += payload.size() - kChunkHeader;
  }
  if (chunks.empty()) return std::nullopt;

  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const Chunk& a, const Chunk& b) { return a.sequence < b.sequence; });
  std::vector<std::uint8_t> profile;
  profile.reserve(total);  // at most the buffer's own size
  for (const Chunk& chunk : chunks) profile.insert(profile.end(), chunk.data.begin(), chunk.data.end());
  return profile;
}

}  // namespace kestrova
