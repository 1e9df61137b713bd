// SEI NAL units through the decoder's interface: every message of x265's
// streams is cut out and reported with its unit, the known ones parsed as
// the settings ask; units whose messages need an SPS not yet known wait for
// the slice that follows it; broken and foreign units never stop the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/hash_streams.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

const std::string kSeiStream = std::string(HEVC_STREAMS_DIR) + "/hash/sei-420-8.hevc";

std::vector<std::string> lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// The stream's structure as the decoder reported it: each unit's type, then
// its messages' types and raw sizes, in the form of list-units.py without
// the layer and TemporalId.
std::vector<std::string> reportedStructure(CallbackLog& log) {
  const auto sent = log.sentSamples();
  const auto messages = log.sentSei();
  std::vector<std::string> out;
  size_t m = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    out.push_back("nal " + std::to_string(sent[i].second.nal_unit_type));
    for (; m < messages.size() && messages[m].unit == i; ++m) {
      out.push_back("sei " + std::to_string(messages[m].type) + " " + std::to_string(messages[m].payload.size()));
    }
  }
  return out;
}

std::vector<std::string> listedStructure(const std::string& stream) {
  std::vector<std::string> out;
  for (const std::string& line : lines(stream.substr(0, stream.size() - 5) + ".units")) {
    std::istringstream words(line);
    std::string kind, first;
    words >> kind >> first;
    std::string rest;
    if (kind == "sei") words >> rest;
    out.push_back(kind + " " + first + (rest.empty() ? "" : " " + rest));
  }
  return out;
}

TEST(SeiDispatch, ReportsEveryUnitAndMessageOfTheStreams) {
  std::vector<std::string> streams{kSeiStream};
  for (const HashStream& s : hashStreams()) streams.push_back(s.name);
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream);
    CallbackLog log;
    decodeStream(stream, 0, log);
    EXPECT_EQ(reportedStructure(log), listedStructure(stream));
    // The second picture of each stream is a P picture, whose CTUs do not
    // reconstruct until inter prediction joins the decoder (-897).
    for (const Notice& n : log.notices()) EXPECT_TRUE(n.code >= 0 || n.code == -897) << n.code << " " << n.text;
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

template <class Record>
Record recordOf(const SentSei& sei) {
  EXPECT_TRUE(sei.flags & TZ7_SEI_PARSED) << sei.type;
  EXPECT_EQ(sei.payload.size(), sizeof(Record)) << sei.type;
  Record r{};
  std::memcpy(&r, sei.payload.data(), std::min(sizeof r, sei.payload.size()));
  return r;
}

// The values the stream was made with (make-hash-streams).
TEST(SeiDispatch, ParsesX265sMessagesIntoTheirRecords) {
  CallbackLog log;
  decodeStream(kSeiStream, DEC_FLAG_PARSE_ALL_SEI, log);
  std::set<uint32_t> seen;
  for (const SentSei& sei : log.sentSei()) {
    seen.insert(sei.type);
    switch (sei.type) {
      case TZ7_SEI_CONTENT_LIGHT_LEVEL: {
        const auto r = recordOf<tz7_SeiContentLightLevel>(sei);
        EXPECT_EQ(r.max_content_light_level, 1000);
        EXPECT_EQ(r.max_pic_average_light_level, 400);
        break;
      }
      case TZ7_SEI_MASTERING_DISPLAY: {
        const auto r = recordOf<tz7_SeiMasteringDisplay>(sei);
        EXPECT_EQ((std::vector<int>{r.display_primaries_x[0], r.display_primaries_y[0], r.display_primaries_x[1],
                                    r.display_primaries_y[1], r.display_primaries_x[2], r.display_primaries_y[2]}),
                  (std::vector<int>{13250, 34500, 7500, 3000, 34000, 16000}));
        EXPECT_EQ(r.white_point_x, 15635);
        EXPECT_EQ(r.white_point_y, 16450);
        EXPECT_EQ(r.max_display_mastering_luminance, 10000000u);
        EXPECT_EQ(r.min_display_mastering_luminance, 1u);
        break;
      }
      case TZ7_SEI_ACTIVE_PARAMETER_SETS: {
        const auto r = recordOf<tz7_SeiActiveParameterSets>(sei);
        EXPECT_EQ(r.num_sps_ids, 1);
        EXPECT_EQ(r.active_seq_parameter_set_id[0], 0);
        break;
      }
      case TZ7_SEI_BUFFERING_PERIOD: {
        // One NAL HRD: a 300 kbit buffer at 300 kbit/s fills in one second
        // of the 90 kHz clock, which delay and offset share.
        const auto r = recordOf<tz7_SeiBufferingPeriod>(sei);
        EXPECT_EQ(r.bp_seq_parameter_set_id, 0u);
        EXPECT_NEAR(r.nal.initial_cpb_removal_delay[0] + r.nal.initial_cpb_removal_offset[0], 90000, 900);
        EXPECT_GT(r.nal.initial_cpb_removal_offset[0], 0u);
        EXPECT_EQ(r.vcl.initial_cpb_removal_delay[0], 0u);
        break;
      }
      case TZ7_SEI_PICTURE_TIMING: {
        // --pic-struct 0 on progressive frames, one clock tick apart.
        const auto r = recordOf<tz7_SeiPictureTiming>(sei);
        EXPECT_EQ(r.pic_struct, 0);
        EXPECT_EQ(r.source_scan_type, 1);
        EXPECT_EQ(r.duplicate_flag, 0);
        EXPECT_EQ(r.au_cpb_removal_delay, 1u);
        break;
      }
      case TZ7_SEI_RECOVERY_POINT: {
        const auto r = recordOf<tz7_SeiRecoveryPoint>(sei);
        EXPECT_EQ(r.recovery_poc_cnt, 0);
        EXPECT_EQ(r.flags, TZ7_SEI_RECOVERY_EXACT_MATCH);
        break;
      }
      case TZ7_SEI_ALTERNATIVE_TRANSFER:
        EXPECT_EQ(recordOf<tz7_SeiAlternativeTransfer>(sei).preferred_transfer_characteristics, 16);
        break;
      case TZ7_SEI_DECODED_PICTURE_HASH:
        EXPECT_EQ(recordOf<tz7_SeiDecodedPictureHash>(sei).hash_type, TZ7_HASH_MD5);
        EXPECT_EQ(sei.flags & TZ7_SEI_SUFFIX, TZ7_SEI_SUFFIX);
        break;
      default:
        ADD_FAILURE() << "unexpected SEI " << sei.type;
    }
  }
  EXPECT_EQ(seen, (std::set<uint32_t>{0, 1, 6, 129, 132, 137, 144, 147}));
}

TEST(SeiDispatch, TheTimingAndHashFlagsParseOnlyTheirMessages) {
  CallbackLog log;
  decodeStream(kSeiStream, DEC_FLAG_PARSE_TIMING_SEI, log);
  for (const SentSei& sei : log.sentSei()) {
    const bool parsed = sei.type == TZ7_SEI_PICTURE_TIMING || sei.type == TZ7_SEI_ACTIVE_PARAMETER_SETS;
    EXPECT_EQ((sei.flags & TZ7_SEI_PARSED) != 0, parsed) << sei.type;
  }
  CallbackLog raw;
  decodeStream(kSeiStream, 0, raw);
  for (const SentSei& sei : raw.sentSei()) EXPECT_EQ(sei.flags & TZ7_SEI_PARSED, 0) << sei.type;
  // The hash check parses the hash messages it compares with.
  CallbackLog hashes;
  decodeStream(kSeiStream, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH, hashes);
  for (const SentSei& sei : hashes.sentSei()) {
    EXPECT_EQ((sei.flags & TZ7_SEI_PARSED) != 0, sei.type == TZ7_SEI_DECODED_PICTURE_HASH) << sei.type;
  }
}

// The stream's units in another order: its buffering period and picture
// timing before the SPS they need.
std::vector<std::vector<uint8_t>> timingBeforeSps(std::vector<uint32_t>* order) {
  const auto units = splitAnnexB(readStreamFile(kSeiStream));
  auto type = [](const std::vector<uint8_t>& u) { return (u[0] >> 1) & 0x3F; };
  auto seiType = [](const std::vector<uint8_t>& u) { return u[2]; };  // one-byte payload types here
  std::vector<std::vector<uint8_t>> timing;
  std::vector<std::vector<uint8_t>> rest;
  for (const auto& u : units) {
    const bool firstTiming = type(u) == 39 && (seiType(u) == 0 || seiType(u) == 1) && timing.size() < 2;
    (firstTiming ? timing : rest).push_back(u);
  }
  std::vector<std::vector<uint8_t>> reordered{rest[0]};  // the VPS
  reordered.insert(reordered.end(), timing.begin(), timing.end());
  reordered.insert(reordered.end(), rest.begin() + 1, rest.end());
  for (const auto& u : reordered) order->push_back(type(u));
  return reordered;
}

TEST(SeiDispatch, MessagesThatNeedAnUnknownSpsWaitForTheNextSlice) {
  std::vector<uint32_t> arrival;
  const auto units = timingBeforeSps(&arrival);
  ASSERT_EQ((std::vector<uint32_t>(arrival.begin(), arrival.begin() + 5)), (std::vector<uint32_t>{32, 39, 39, 33, 34}));
  CallbackLog log;
  decodeUnits(units, DEC_FLAG_PARSE_ALL_SEI, log);
  const auto sent = log.sentSamples();
  std::vector<uint32_t> reported;
  for (const auto& s : sent) reported.push_back(s.second.nal_unit_type);
  // Held back, then reported in arrival order just before the first slice.
  std::vector<uint32_t> expected = arrival;
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  const auto firstSlice = std::find(expected.begin(), expected.end(), 20u);
  expected.insert(firstSlice, {39u, 39u});
  EXPECT_EQ(reported, expected);
  // Parsed with the SPS that came meanwhile, each the first of its held unit.
  int held = 0;
  for (const SentSei& sei : log.sentSei()) {
    if (sei.type != TZ7_SEI_BUFFERING_PERIOD && sei.type != TZ7_SEI_PICTURE_TIMING) continue;
    if (!(sei.flags & TZ7_SEI_FIRST_HELD)) continue;
    ++held;
    EXPECT_EQ(sei.flags & TZ7_SEI_PARSED, TZ7_SEI_PARSED) << sei.type;
  }
  EXPECT_EQ(held, 2);
  EXPECT_EQ(log.liveBlocks(), 0);

  // A headers-only run holds nothing: the buffering period is kept raw.
  CallbackLog headers;
  decodeUnits(units, DEC_FLAG_PARSE_ALL_SEI | DEC_FLAG_HEADERS_ONLY, headers);
  std::vector<uint32_t> inOrder;
  for (const auto& s : headers.sentSamples()) inOrder.push_back(s.second.nal_unit_type);
  EXPECT_EQ(inOrder, arrival);
  EXPECT_EQ(headers.sentSei()[0].type, uint32_t{TZ7_SEI_BUFFERING_PERIOD});
  EXPECT_EQ(headers.sentSei()[0].flags & TZ7_SEI_PARSED, 0);
}

TEST(SeiDispatch, AHeadersOnlyRunReportsEachSps) {
  for (const HashStream& stream : hashStreams()) {
    SCOPED_TRACE(stream.name);
    CallbackLog log;
    decodeStream(stream.name, DEC_FLAG_HEADERS_ONLY, log);
    int spsCount = 0;
    for (const auto& [sample, info] : log.sentSamples()) {
      if (info.nal_unit_type != 33) continue;
      ++spsCount;
      ASSERT_TRUE(info.parsed_valid);
      EXPECT_EQ(info.parsed.sps.width, stream.width);
      EXPECT_EQ(info.parsed.sps.height, stream.height);
      EXPECT_EQ(info.parsed.sps.chroma_format_idc, stream.chromaFormat);
      EXPECT_EQ(info.parsed.sps.bit_depth_luma, stream.bitDepth);
    }
    EXPECT_EQ(spsCount, 1);
  }
}

// Units cut short anywhere: the decoder reports what it can, names what it
// drops with the entropy error, and the stream goes on.
TEST(SeiDispatch, TruncatedUnitsGiveTheirCodesAndTheStreamGoesOn) {
  const auto units = splitAnnexB(readStreamFile(kSeiStream));
  for (uint32_t flags : {0u, uint32_t{DEC_FLAG_PARSE_ALL_SEI}}) {
    std::vector<std::vector<uint8_t>> cut;
    for (const auto& unit : units) {
      for (size_t length = 0; length < unit.size(); ++length) cut.emplace_back(unit.begin(), unit.begin() + length);
      cut.push_back(unit);  // whole, so that later units find their sets
    }
    CallbackLog log;
    decodeUnits(cut, flags, log);
    for (const Notice& n : log.notices()) {
      EXPECT_STRNE(hevc_error_text(n.code), "unknown error") << n.code << " " << n.text;
    }
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

TEST(SeiDispatch, MessageFramingEdgeCases) {
  const struct {
    const char* what;
    std::vector<uint8_t> payload;  // after the NAL unit header
    std::vector<std::pair<uint32_t, size_t>> messages;
    bool dropped;
  } cases[] = {
      {"type coded as 255 255 4", {0xFF, 0xFF, 4, 2, 0xAB, 0xCD, 0x80}, {{514, 2}}, false},
      {"two messages", {3, 1, 0xFF, 6, 1, 0x84, 0x80}, {{3, 1}, {6, 1}}, false},
      {"size past the unit's end", {3, 9, 0xFF, 0xFF, 0x80}, {}, true},
      {"no stop bit", {3, 1, 0xFF}, {}, true},
      {"only the stop bit", {0x80}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallbackLog log;
    decodeUnits({nalUnit(39, c.payload)}, 0, log);  // raw payloads: their own sizes
    std::vector<std::pair<uint32_t, size_t>> messages;
    for (const SentSei& sei : log.sentSei()) messages.emplace_back(sei.type, sei.payload.size());
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(log.sentSamples().empty(), c.dropped);
    const auto notices = log.notices();
    EXPECT_EQ(notices.back().code, c.dropped ? -897 : 0);
  }
}

TEST(SeiDispatch, UnitsOfHigherLayersAreReportedButNotDecoded) {
  const auto units = splitAnnexB(readStreamFile(kSeiStream));
  std::vector<std::vector<uint8_t>> withLayer1;
  for (const auto& unit : units) {
    std::vector<uint8_t> other = unit;
    other[1] |= 1 << 3;  // nuh_layer_id 1
    withLayer1.push_back(other);
    withLayer1.push_back(unit);
  }
  CallbackLog log;
  decodeUnits(withLayer1, DEC_FLAG_PARSE_ALL_SEI, log);
  const auto sent = log.sentSamples();
  ASSERT_EQ(sent.size(), withLayer1.size());
  CallbackLog alone;
  decodeUnits(units, DEC_FLAG_PARSE_ALL_SEI, alone);
  const auto references = alone.sentSamples();
  for (size_t i = 0; i < sent.size(); i += 2) {
    EXPECT_FALSE(sent[i].second.parsed_valid) << i;
    EXPECT_FALSE(sent[i].second.access_unit_start) << i;
    // The base layer's unit reads exactly as without the other layer.
    const tz7_NalInfo& base = sent[i + 1].second;
    const tz7_NalInfo& reference = references[i / 2].second;
    EXPECT_EQ(base.access_unit_start, reference.access_unit_start) << i;
    EXPECT_EQ(base.parsed_valid, reference.parsed_valid) << i;
  }
  int ignored = 0;
  for (const Notice& n : log.notices()) ignored += n.text == "Ignored NALU of a layer above 0";
  EXPECT_EQ(ignored, static_cast<int>(units.size()));
  EXPECT_EQ(log.sentSei().size(), alone.sentSei().size());
}

}  // namespace
}  // namespace hevc_test
