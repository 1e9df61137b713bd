// The SEI payload parsers on payloads written bit by bit here: the fields
// they keep, the markers that refuse a payload, and which messages must
// wait for an SPS.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "hevc/sei/sei_list.h"
#include "hevc/sei/sei_state.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/syntax_harness.h"

namespace hevc_test {
namespace {

using wqkhevc::SeiState;

// A case lists just the bits of its fields; alignZero fills up the last byte afterwards. The
// display orientation below, for example, writes 3 + 16 + 1 = 20 bits and is parsed as 3 bytes.
std::vector<uint8_t> payload(const std::function<void(BitWriter&)>& write) {
  BitWriter w;
  write(w);
  w.alignZero();
  return w.bytes();
}

template <class Record>
bool parseInto(SeiState& state, uint32_t type, const std::vector<uint8_t>& bytes, Record& record) {
  // The same call serves two purposes: without a record it reports how large the record is, with
  // one it parses. The size is expected even for payloads the parser then refuses, so a refusal
  // shows in the second result and not in the first.
  EXPECT_EQ(state.parse(type, bytes.data(), bytes.size(), nullptr), sizeof(Record));
  return state.parse(type, bytes.data(), bytes.size(), &record) == sizeof(Record);
}

// Registered user data: T.35 country, provider, then ATSC's identifier.
void userDataHeader(BitWriter& w, uint32_t identifier) {
  w.bits(0xB5, 8);
  w.bits(0x0031, 16);
  w.bits(identifier, 32);
}

void caption(BitWriter& w, uint32_t marker, uint32_t valid, uint32_t type, uint32_t d1, uint32_t d2) {
  w.bits(marker, 5);
  w.bits(valid, 1);
  w.bits(type, 2);
  w.bits(d1, 8);
  w.bits(d2, 8);
}

TEST(SeiPayloads, RegisteredUserData) {
  SyntaxHarness h;
  SeiState state(h.store());
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
    std::function<void(const tz7_SeiUserDataRegistered&)> check;
  } cases[] = {
      {"captions",
       payload([](BitWriter& w) {
         userDataHeader(w, TZ7_SEI_USER_ID_GA94);
         w.bits(3, 8);
         w.bits(0b110, 3);
         w.bits(2, 5);
         w.bits(0xFF, 8);
         caption(w, 31, 1, 0, 0x94, 0x2C);
         caption(w, 31, 0, 1, 0x80, 0x81);
         w.bits(0xFF, 8);
       }),
       true,
       [](const tz7_SeiUserDataRegistered& r) {
         EXPECT_EQ(r.country_code, 0xB5);
         EXPECT_EQ(r.provider_code, 0x31);
         EXPECT_EQ(r.user_data_type_code, 3);
         ASSERT_EQ(r.cc_count, 2);
         EXPECT_EQ((std::vector<int>{r.captions[0].cc_valid, r.captions[0].cc_type, r.captions[0].cc_data_1,
                                     r.captions[0].cc_data_2, r.captions[1].cc_valid, r.captions[1].cc_type}),
                   (std::vector<int>{1, 0, 0x94, 0x2C, 0, 1}));
       }},
      {"captions with a broken marker",
       payload([](BitWriter& w) {
         userDataHeader(w, TZ7_SEI_USER_ID_GA94);
         w.bits(3, 8);
         w.bits(0b110, 3);
         w.bits(1, 5);
         w.bits(0xFF, 8);
         // 30 is 11110 in binary, so one cleared marker bit is enough to refuse the message. Type,
         // flags and closing byte are formed as in the case above.
         caption(w, 30, 1, 0, 0x94, 0x2C);
         w.bits(0xFF, 8);
       }),
       false, nullptr},
      {"bar data, top and bottom",
       payload([](BitWriter& w) {
         userDataHeader(w, TZ7_SEI_USER_ID_GA94);
         w.bits(6, 8);
         w.bits(0b1100, 4);
         w.bits(0xF, 4);
         // A bar value takes 16 bits: two one-bits as marker, then 14 bits of value. Values are
         // written just for the flags that are set, here two for 1100.
         w.bits(3, 2);
         w.bits(140, 14);
         w.bits(3, 2);
         w.bits(940, 14);
         w.bits(0xFF, 8);
       }),
       true,
       [](const tz7_SeiUserDataRegistered& r) {
         EXPECT_EQ((std::vector<int>{r.bar_flags[0], r.bar_flags[1], r.bar_flags[2], r.bar_flags[3]}),
                   (std::vector<int>{1, 1, 0, 0}));
         EXPECT_EQ(r.bar_values[0], 140);
         EXPECT_EQ(r.bar_values[1], 940);
       }},
      {"active format",
       payload([](BitWriter& w) {
         userDataHeader(w, TZ7_SEI_USER_ID_DTG1);
         w.bits(0, 1);
         w.bits(1, 1);
         w.bits(1, 6);
         w.bits(0xF, 4);
         w.bits(9, 4);
       }),
       true,
       [](const tz7_SeiUserDataRegistered& r) {
         EXPECT_EQ(r.active_format_flag, 1);
         EXPECT_EQ(r.active_format, 9);
       }},
      {"active format with a broken marker",
       payload([](BitWriter& w) {
         userDataHeader(w, TZ7_SEI_USER_ID_DTG1);
         w.bits(0, 1);
         // With the flag clear no format byte is due, so its absence is not what refuses this
         // payload. The cause is the six bits, which hold 3 where the accepted case has 1.
         w.bits(0, 1);
         w.bits(3, 6);
       }),
       false, nullptr},
      {"another identifier and an extended country code",
       payload([](BitWriter& w) {
         // 0xFF as country code puts an extension byte before the provider. The identifier is
         // neither GA94 nor DTG1, and the message is still accepted with its header fields alone.
         w.bits(0xFF, 8);
         w.bits(0x12, 8);
         w.bits(0x3456, 16);
         w.bits(0x01020304, 32);
       }),
       true,
       [](const tz7_SeiUserDataRegistered& r) {
         EXPECT_EQ(r.country_code_extension, 0x12);
         EXPECT_EQ(r.provider_code, 0x3456);
         EXPECT_EQ(r.user_identifier, 0x01020304u);
       }},
      {"cut short", payload([](BitWriter& w) { w.bits(0xB5, 8); }), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tz7_SeiUserDataRegistered r;
    EXPECT_EQ(parseInto(state, TZ7_SEI_USER_DATA_REGISTERED, c.bytes, r), c.accepted);
    if (c.check) c.check(r);
  }
}

TEST(SeiPayloads, FixedRecords) {
  SyntaxHarness h;
  SeiState state(h.store());

  tz7_SeiDisplayOrientation orientation;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_DISPLAY_ORIENTATION, payload([](BitWriter& w) {
                          w.bits(0b010, 3);  // not cancelled, horizontal flip
                          w.bits(0x4000, 16);
                          w.bits(1, 1);
                        }),
                        orientation));
  EXPECT_EQ(orientation.hor_flip, 1);
  EXPECT_EQ(orientation.ver_flip, 0);
  EXPECT_EQ(orientation.anticlockwise_rotation, 0x4000);
  EXPECT_EQ(orientation.display_orientation_persistence_flag, 1);

  tz7_SeiRecoveryPoint recovery;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_RECOVERY_POINT, payload([](BitWriter& w) {
                          // Signed Exp-Golomb codes -3 as number 6, the five bits 00111. The two
                          // flag bits after it are exact match 0 and broken link 1.
                          w.se(-3);
                          w.bits(0b01, 2);
                        }),
                        recovery));
  EXPECT_EQ(recovery.recovery_poc_cnt, -3);
  EXPECT_EQ(recovery.flags, TZ7_SEI_RECOVERY_BROKEN_LINK);

  // At most 16 SPS ids are kept of 21.
  tz7_SeiActiveParameterSets sets;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_ACTIVE_PARAMETER_SETS, payload([](BitWriter& w) {
                          w.bits(3, 4);
                          w.bits(0b10, 2);
                          // The count is coded minus one, so 20 announces 21 ids. The remainder
                          // keeps the ids within 0 to 15, and the last five wrap to 0 to 4. A
                          // parser that went on writing into its last slot would leave 4 there
                          // instead of 15.
                          w.ue(20);
                          for (int i = 0; i < 21; ++i) w.ue(i % 16);
                        }),
                        sets));
  EXPECT_EQ(sets.active_video_parameter_set_id, 3);
  EXPECT_EQ(sets.self_contained_cvs_flag, 1);
  EXPECT_EQ(sets.num_sps_ids, 16);
  EXPECT_EQ(sets.active_seq_parameter_set_id[15], 15);

  tz7_SeiFillerPayload filler;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_FILLER_PAYLOAD, {0xFF, 0xFF, 0xFE}, filler));
  EXPECT_EQ(filler.last_byte, 0xFE);

  // A payload type without a parser has no record.
  const std::vector<uint8_t> raw{1, 2};
  EXPECT_EQ(state.parse(514, raw.data(), raw.size(), nullptr), 0u);
}

TEST(SeiPayloads, DecodedPictureHashKeepsTheBytesItCarries) {
  SyntaxHarness h;
  SeiState state(h.store());
  // A CRC for a 4:0:0 picture: one component of two bytes.
  tz7_SeiDecodedPictureHash crc;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_DECODED_PICTURE_HASH, {TZ7_HASH_CRC, 0xAB, 0xCD}, crc));
  // The initialiser zeroes the other 46 of the 48 bytes. The record itself was not cleared before
  // parsing, so the comparison also requires the parser to zero what the payload does not carry.
  uint8_t expected[3][16] = {{0xAB, 0xCD}};
  EXPECT_EQ(crc.hash_type, TZ7_HASH_CRC);
  EXPECT_EQ(std::memcmp(crc.hash, expected, sizeof expected), 0);
  // An MD5 shorter than one component, and no payload, are refused.
  tz7_SeiDecodedPictureHash refused;
  // An MD5 component has 16 bytes and three are given. The CRC above passes with one whole
  // component, so missing later components are allowed but a partial first one is not.
  EXPECT_FALSE(parseInto(state, TZ7_SEI_DECODED_PICTURE_HASH, {TZ7_HASH_MD5, 1, 2, 3}, refused));
  EXPECT_EQ(state.parse(TZ7_SEI_DECODED_PICTURE_HASH, nullptr, 0, &refused), 0u);
}

TEST(SeiPayloads, TimingMessagesWaitForTheirSps) {
  SyntaxHarness h;
  SeiState state(h.store());
  // Without HRD parameters: the two flags and the 24-bit delay delta.
  const std::vector<uint8_t> bpOfSps0 = payload([](BitWriter& w) {
    w.ue(0);
    w.bits(0, 2);
    w.bits(0, 24);
  });
  const std::vector<uint8_t> timing{0x80};
  const std::vector<uint8_t> recovery{0x80};
  EXPECT_TRUE(state.needsHolding(TZ7_SEI_PICTURE_TIMING, timing.data(), timing.size()));
  EXPECT_TRUE(state.needsHolding(TZ7_SEI_DECODING_UNIT_INFO, timing.data(), timing.size()));
  EXPECT_FALSE(state.needsHolding(TZ7_SEI_RECOVERY_POINT, recovery.data(), recovery.size()));
  EXPECT_TRUE(state.needsHolding(TZ7_SEI_RECOVERY_POINT, nullptr, 0));  // no data
  // A buffering period naming an SPS that is not stored waits and leaves
  // none active.
  EXPECT_TRUE(state.needsHolding(TZ7_SEI_BUFFERING_PERIOD, bpOfSps0.data(), bpOfSps0.size()));
  EXPECT_EQ(state.activeSps(), nullptr);
  tz7_SeiPictureTiming pt;
  // With no active SPS the field layout is unknown, so parsing is refused, though the record size
  // is still reported.
  EXPECT_FALSE(parseInto(state, TZ7_SEI_PICTURE_TIMING, timing, pt));

  const TestStream s = pSliceStream();
  ASSERT_EQ(h.put(writeVps(s.vps)), HEVC_OK);
  ASSERT_EQ(h.put(writeSps(s.sps)), HEVC_OK);
  // For a buffering period this call does more than answer: it finds SPS 0 in the store and makes
  // it active. The picture timing check that follows depends on that, so the order matters. The
  // state was built before the SPS arrived and sees it because it reads the harness's store.
  EXPECT_FALSE(state.needsHolding(TZ7_SEI_BUFFERING_PERIOD, bpOfSps0.data(), bpOfSps0.size()));
  ASSERT_NE(state.activeSps(), nullptr);
  EXPECT_FALSE(state.needsHolding(TZ7_SEI_PICTURE_TIMING, timing.data(), timing.size()));
  // Without HRD or field information a picture timing message is empty.
  EXPECT_TRUE(parseInto(state, TZ7_SEI_PICTURE_TIMING, timing, pt));
  tz7_SeiBufferingPeriod bp;
  EXPECT_TRUE(parseInto(state, TZ7_SEI_BUFFERING_PERIOD, bpOfSps0, bp));
}

// An SPS whose HRD has sub-picture parameters with its own field widths,
// and frame-field information: every branch of the timing messages.
void putSubPictureHrdSps(SyntaxHarness& h, bool timingInPictureTiming) {
  TestStream s = pSliceStream();
  HrdSyntax hrd;
  hrd.sub_pic_hrd_params_present_flag = true;
  hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = timingInPictureTiming;
  // Each minus1 length becomes a field width in the payloads below: 8 bits for an increment, 5 for
  // the decoding-unit output delay, 16 for the initial delays, 12 for the removal delay and 6 for
  // the output delay. The widths differ from one another, so a field read with the wrong one
  // shifts what follows.
  hrd.du_cpb_removal_delay_increment_length_minus1 = 7;
  hrd.dpb_output_delay_du_length_minus1 = 4;
  hrd.initial_cpb_removal_delay_length_minus1 = 15;
  hrd.au_cpb_removal_delay_length_minus1 = 11;
  hrd.dpb_output_delay_length_minus1 = 5;
  hrd.sub_layers[0].cpb_cnt_minus1 = 1;
  hrd.sub_layers[0].nal = {SubLayerHrdSyntax{}, SubLayerHrdSyntax{}};
  VuiSyntax vui;
  vui.frame_field_info_present_flag = true;
  // The VUI syntax carries the HRD inside its timing information, so the HRD could not be written
  // without this.
  vui.timing = {{1, 25}};
  vui.hrd = hrd;
  s.sps.vui = vui;
  ASSERT_EQ(h.put(writeVps(s.vps)), HEVC_OK);
  ASSERT_EQ(h.put(writeSps(s.sps)), HEVC_OK);
}

TEST(SeiPayloads, TimingMessagesWithDecodingUnits) {
  SyntaxHarness h;
  putSubPictureHrdSps(h, true);
  SeiState state(h.store());
  tz7_SeiBufferingPeriod bp;
  // The buffering period is parsed first because it names the SPS and makes it active; the
  // messages after it take their field widths from there.
  ASSERT_TRUE(parseInto(state, TZ7_SEI_BUFFERING_PERIOD, payload([](BitWriter& w) {
                          w.ue(0);
                          w.flag(true);     // concatenation; no irap flag with sub-picture parameters
                          w.bits(41, 12);   // au_cpb_removal_delay_delta_minus1
                          // The payload runs CPB by CPB, with delay, offset and the two
                          // alternatives for each, while the record groups them by kind. CPB 1
                          // therefore gives 1001, 2001, 3001 and 4001, found at index 1 of four
                          // arrays.
                          for (uint32_t cpb = 0; cpb < 2; ++cpb) {
                            for (uint32_t v : {1000 + cpb, 2000 + cpb, 3000 + cpb, 4000 + cpb}) w.bits(v, 16);
                          }
                        }),
                        bp));
  EXPECT_EQ(bp.flags, TZ7_SEI_BP_CONCATENATION);
  EXPECT_EQ(bp.au_cpb_removal_delay_delta, 42u);
  EXPECT_EQ((std::vector<uint32_t>{bp.nal.initial_cpb_removal_delay[1], bp.nal.initial_cpb_removal_offset[1],
                                   bp.nal.initial_alt_cpb_removal_delay[1], bp.nal.initial_alt_cpb_removal_offset[1]}),
            (std::vector<uint32_t>{1001, 2001, 3001, 4001}));
  ASSERT_NE(state.activeSps(), nullptr);

  // Twenty decoding units with their own increments: the first 16 are kept.
  tz7_SeiPictureTiming pt;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_PICTURE_TIMING, payload([](BitWriter& w) {
                          w.bits(1, 4);  // pic_struct
                          w.bits(1, 2);  // source_scan_type
                          w.flag(false);
                          // The removal delay is coded minus one, so 5 reads back as 6; the two
                          // output delays after it are stored as written.
                          w.bits(5, 12);
                          w.bits(3, 6);
                          w.bits(2, 5);
                          w.ue(19);
                          w.flag(false);
                          for (int i = 0; i < 20; ++i) {
                            w.ue(i % 3);
                            // The last unit has no increment, so 20 units carry 19. NAL unit
                            // counts and increments are coded minus one: unit 15 has 15 % 3 = 0,
                            // which means one NAL unit, and increment 15, which means 16.
                            if (i < 19) w.bits(i, 8);
                          }
                        }),
                        pt));
  EXPECT_EQ(pt.pic_struct, 1);
  EXPECT_EQ(pt.source_scan_type, 1);
  EXPECT_EQ(pt.au_cpb_removal_delay, 6u);
  EXPECT_EQ(pt.pic_dpb_output_delay, 3u);
  EXPECT_EQ(pt.pic_dpb_output_du_delay, 2u);
  // Unlike num_sps_ids, this count stays at 20 although the arrays keep 16 units, so a reader must
  // limit its own loop over them.
  EXPECT_EQ(pt.num_decoding_units, 20);
  EXPECT_EQ(pt.num_nalus_in_du[15], 1);
  EXPECT_EQ(pt.du_cpb_removal_delay_increment[15], 16u);

  // One increment common to all units.
  ASSERT_TRUE(parseInto(state, TZ7_SEI_PICTURE_TIMING, payload([](BitWriter& w) {
                          w.bits(0, 7);
                          w.bits(0, 12);
                          w.bits(0, 6);
                          w.bits(0, 5);
                          w.ue(1);
                          w.flag(true);
                          w.bits(9, 8);
                          w.ue(0);
                          w.ue(4);
                        }),
                        pt));
  EXPECT_EQ(pt.du_common_cpb_removal_delay_flag, 1);
  EXPECT_EQ(pt.du_common_cpb_removal_delay_increment, 10u);
  EXPECT_EQ(pt.num_nalus_in_du[1], 5);
  // The record is reused, and the message before left 1 here, so the zero shows that the parser
  // clears the unit increments when a common one is given.
  EXPECT_EQ(pt.du_cpb_removal_delay_increment[0], 0u);

  // Decoding-unit information: its increment comes in picture timing here.
  tz7_SeiDecodingUnitInfo du;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_DECODING_UNIT_INFO, payload([](BitWriter& w) {
                          w.ue(3);
                          w.flag(true);
                          w.bits(7, 5);
                        }),
                        du));
  EXPECT_EQ(du.decoding_unit_idx, 3u);
  EXPECT_EQ(du.du_spt_cpb_removal_delay_increment, 0u);
  EXPECT_EQ(du.pic_spt_dpb_output_du_delay, 7u);
}

TEST(SeiPayloads, DecodingUnitInfoWithItsOwnIncrement) {
  SyntaxHarness h;
  putSubPictureHrdSps(h, false);
  SeiState state(h.store());
  // No buffering period is parsed in this test, so the SPS is made active by hand; otherwise the
  // field widths would be missing.
  state.takeSps(h.store().spsAt(0));
  tz7_SeiDecodingUnitInfo du;
  ASSERT_TRUE(parseInto(state, TZ7_SEI_DECODING_UNIT_INFO, payload([](BitWriter& w) {
                          w.ue(0);
                          // This increment is stored as coded, 200 for 200, whereas those in
                          // picture timing gain one.
                          w.bits(200, 8);
                          w.flag(false);
                        }),
                        du));
  EXPECT_EQ(du.du_spt_cpb_removal_delay_increment, 200u);
  EXPECT_EQ(du.dpb_output_du_delay_present_flag, 0);
}

}  // namespace
}  // namespace hevc_test

namespace hevc_test {
namespace {

// The block of an output picture: a slot per parsed known type, the last
// message of a type winning; raw messages and types without a slot leave it.
TEST(KnownSei, ParsedMessagesFillTheirSlots) {
  auto sample = [](auto& record) {
    tz7_MediaSample s{};
    s.data = reinterpret_cast<uint8_t*>(&record);
    s.size = sizeof record;
    return s;
  };
  tz7_SeiRecoveryPoint first{-1, 0};
  tz7_SeiRecoveryPoint last{4, TZ7_SEI_RECOVERY_EXACT_MATCH};
  tz7_SeiContentLightLevel light{1000, 400};
  tz7_SeiFillerPayload filler{0xFF};
  uint8_t raw[] = {1, 2, 3, 4};
  tz7_MediaSample rawSample{};
  rawSample.data = raw;
  rawSample.size = sizeof raw;

  tz7_KnownSei block{};
  wqkhevc::addKnownSei(block, sample(first), {TZ7_SEI_RECOVERY_POINT, TZ7_SEI_PARSED});
  wqkhevc::addKnownSei(block, sample(last), {TZ7_SEI_RECOVERY_POINT, TZ7_SEI_PARSED});
  wqkhevc::addKnownSei(block, sample(light), {TZ7_SEI_CONTENT_LIGHT_LEVEL, TZ7_SEI_PARSED | TZ7_SEI_SUFFIX});
  wqkhevc::addKnownSei(block, sample(filler), {TZ7_SEI_FILLER_PAYLOAD, TZ7_SEI_PARSED});
  // Without TZ7_SEI_PARSED the four bytes are not laid out as a record, so the type alone must not
  // be enough to copy them into the block.
  wqkhevc::addKnownSei(block, rawSample, {TZ7_SEI_MASTERING_DISPLAY, 0});
  // The equality covers the whole mask, so a bit set for the filler or the raw message would fail
  // here.
  EXPECT_EQ(block.present, TZ7_KNOWN_RECOVERY_POINT | TZ7_KNOWN_CONTENT_LIGHT_LEVEL);
  EXPECT_EQ(block.recovery_point.recovery_poc_cnt, 4);
  EXPECT_EQ(block.recovery_point.flags, TZ7_SEI_RECOVERY_EXACT_MATCH);
  EXPECT_EQ(block.content_light_level.max_pic_average_light_level, 400);
}

}  // namespace
}  // namespace hevc_test
