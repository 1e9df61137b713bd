// What x265 never writes, through the public decoder against dec265:
// long-term reference pictures named by their POC LSBs, from the SPS's
// candidates or with their MSB cycles, kept unused and used again, short-
// term pictures turned long-term, lists modified (reordered, entries
// repeated and weighted apart) and lists longer than the set, units that
// reach one picture through different entries side by side, temporal
// motion vector candidates from and towards long-term pictures, slices of
// one picture with lists of their own, a second IDR picture, and a CRA
// picture keeping long-term pictures for its RASL picture. Entries
// naming absent pictures are reported, not fatal. The test-side coder
// writes the pictures: PCM units of per-picture content, skipped units and
// units with coded motion that read every entry of the lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hevc/tests/callback_log.h"
#include "hevc/tests/dec265_oracle.h"
#include "hevc/tests/decoder_feed.h"
#include "hevc/tests/inter_stream.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

using Ctbs = std::vector<std::vector<InterCu>>;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Every kind of unit over the 12 CTBs of a picture, each reference index
// of both lists in turn (`refs1` 0 for P slices), some of them with
// vectors far outside the picture; `salt` varies the choice per picture.
Ctbs mixedUnits(int refs0, int refs1, int salt) {
  const bool b = refs1 > 0;
  Ctbs ctbs;
  for (int k = 0; k < 12; ++k) {
    const int r0 = (k + salt) % refs0;
    const int r1 = b ? (k + 2 * salt) % refs1 : 0;
    const int dx = (k * 37 + salt * 11) % 97 - 48;  // quarter samples
    const int dy = (k * 23 + salt * 7) % 61 - 30;
    const int far = k & 2 ? -1 : 1;
    switch ((k + salt) % 6) {
      case 0:
        ctbs.push_back({skipCu((k + salt) % 5)});
        break;
      case 1:
        ctbs.push_back({amvpCu(0, r0, dx, dy, k & 1)});
        break;
      case 2:
        ctbs.push_back({pcmCu()});
        break;
      case 3:
        ctbs.push_back(
            {skipCu((k + 1) % 5), b ? amvpCu(1, r1, dy, dx) : amvpCu(0, r0, -dx, dy, 1), pcmCu(), skipCu(salt % 3)});
        break;
      case 4:
        ctbs.push_back({b ? biCu(r0, far * (300 + dx), dy, r1, dx, far * (90 + dy), k & 3)
                          : amvpCu(0, r0, far * (280 + dx), -far * (100 + dy))});
        break;
      default:
        ctbs.push_back({amvpCu(0, (r0 + 1) % refs0, dy, dx), skipCu(2), b ? biCu(r0, dx, 0, r1, 0, dy, 1) : skipCu(1),
                        amvpCu(0, r0, 3, -5)});
        break;
    }
  }
  return ctbs;
}

// Four units (`t`) whose earlier neighbours are all PCM, so that merge
// index 0 and predictor 0 are the temporal candidate when it is available,
// the rest of the picture PCM and mixed units.
Ctbs temporalUnits(const Ctbs& t, int refs0, int refs1, int salt) {
  const Ctbs m = mixedUnits(refs0, refs1, salt);
  const std::vector<InterCu> pcm = {pcmCu()};
  return {t[0], pcm, t[1], m[3], pcm, pcm, pcm, pcm, t[2], pcm, t[3], m[11]};
}

LongTermEntrySyntax lsbEntry(uint32_t pocLsb, bool used, std::optional<uint64_t> msbCycle = std::nullopt) {
  LongTermEntrySyntax e;
  e.poc_lsb_lt = pocLsb;
  e.used_by_curr_pic_lt_flag = used;
  e.delta_poc_msb_cycle_lt = msbCycle;
  return e;
}

LongTermEntrySyntax spsEntry(uint64_t index, std::optional<uint64_t> msbCycle = std::nullopt) {
  LongTermEntrySyntax e;
  e.lt_idx_sps = index;
  e.delta_poc_msb_cycle_lt = msbCycle;
  return e;
}

InterPicture idr(int seed) {
  InterPicture p;
  p.slice.nal_unit_type = 19;
  p.slice.slice_type = 2;
  p.seed = seed;
  p.ctbs = {{pcmCu()}, {pcmCu(), pcmCu(), pcmCu(), pcmCu()}};
  return p;
}

// A P (`refs1` 0) or B picture of POC `poc` with the short-term set
// `deltas` and `refs0`/`refs1` active entries.
InterPicture interPicture(int poc, const std::vector<int>& deltas, int refs0, int refs1, Ctbs ctbs,
                          std::vector<LongTermEntrySyntax> longTerm = {}, uint64_t fromSps = 0) {
  InterPicture p;
  p.seed = poc;
  p.slice.slice_type = refs1 > 0 ? 0 : 1;
  p.slice.slice_pic_order_cnt_lsb = static_cast<uint32_t>(poc & 15);
  p.slice.st_ref_pic_set = explicitRps(deltas);
  p.slice.long_term = std::move(longTerm);
  p.slice.num_long_term_sps = fromSps;
  p.slice.num_ref_idx_active_override_flag = true;
  p.slice.num_ref_idx_l0_active_minus1 = static_cast<uint64_t>(refs0 - 1);
  p.slice.num_ref_idx_l1_active_minus1 = static_cast<uint64_t>(refs1 > 0 ? refs1 - 1 : 0);
  p.ctbs = std::move(ctbs);
  return p;
}

// Turns on temporal candidates from entry `index` of list 0 or 1.
InterPicture collocated(InterPicture p, bool fromL0, int index) {
  p.slice.slice_temporal_mvp_enabled_flag = true;
  p.slice.collocated_from_l0_flag = fromL0;
  p.slice.collocated_ref_idx = static_cast<uint64_t>(index);
  return p;
}

InterPicture modified(InterPicture p, std::optional<std::vector<uint32_t>> l0,
                      std::optional<std::vector<uint32_t>> l1 = std::nullopt) {
  p.slice.list_entry_l0 = std::move(l0);
  p.slice.list_entry_l1 = std::move(l1);
  return p;
}

// P pictures around POC 0, kept long-term from POC 6 on while short-term
// pictures come and go: named by its LSBs in the slice and through the
// SPS's candidates, left unused and used again, and named with its MSB
// cycle once POC 16 shares its LSBs (the cycles of later entries adding
// up). POC 10 turns long-term while in use, POC 16 when it is the later
// of two long-term pictures with the same LSBs. The last list has 16
// entries: the four pictures over and over.
InterStream longTermAcrossShortTerm() {
  InterStream s = interStreamBase(kWidth, kHeight, 5, 0);
  s.sps.long_term_ref_pics = {{0, true}, {0, false}, {10, true}};
  s.sps.short_term_ref_pic_sets = {explicitRps({-4}), explicitRps({-3})};
  InterPicture poc6 = interPicture(6, {}, 2, 0, mixedUnits(2, 0, 2), {lsbEntry(0, true)});
  poc6.slice.short_term_ref_pic_set_sps_flag = true;
  poc6.slice.short_term_ref_pic_set_idx = 1;
  InterPicture poc14 = interPicture(14, {}, 1, 0, mixedUnits(1, 0, 4), {spsEntry(1)}, 1);
  poc14.slice.short_term_ref_pic_set_sps_flag = true;
  s.pictures = {
      idr(0),
      interPicture(3, {-3}, 1, 0, mixedUnits(1, 0, 1)),
      poc6,
      interPicture(10, {-4, -7}, 3, 0, mixedUnits(3, 0, 3), {spsEntry(0)}, 1),
      poc14,
      interPicture(16, {-2}, 4, 0, mixedUnits(4, 0, 5), {lsbEntry(0, true, 1), lsbEntry(10, true, 0)}),
      interPicture(17, {-1}, 2, 0, mixedUnits(2, 0, 6), {spsEntry(0, 1), lsbEntry(10, false)}, 1),
      interPicture(20, {-3}, 4, 0, mixedUnits(4, 0, 7),
                   {lsbEntry(10, true), lsbEntry(0, true, 0), lsbEntry(0, true, 1)}),
      interPicture(24, {-4}, 16, 0, mixedUnits(16, 0, 8), {spsEntry(2), lsbEntry(0, true, 0), lsbEntry(0, true, 1)}, 1),
  };
  return s;
}

// P and B pictures out of output order with modified lists (reordered,
// entries repeated, longer than the set, a picture weighted differently at
// each of its entries) and temporal candidates: from a
// collocated picture whose motion refers to short-term pictures that are
// long-term now, from a long-term collocated picture, and from one whose
// motion refers to long-term pictures, towards short- and long-term
// targets.
InterStream modifiedListsAndTemporalCandidates() {
  InterStream s = interStreamBase(kWidth, kHeight, 7, 2);
  s.sps.long_term_ref_pics = {{0, true}, {8, true}};
  s.pps.lists_modification_present_flag = true;
  s.pps.weighted_pred_flag = true;
  s.pps.weighted_bipred_flag = true;
  const auto skip0 = std::vector<InterCu>{skipCu(0)};
  const auto skip1 = std::vector<InterCu>{skipCu(1)};
  const auto splitSkip = std::vector<InterCu>{skipCu(0), pcmCu(), pcmCu(), pcmCu()};

  using Entries = std::vector<uint32_t>;
  // List 0 [0, 4, 0], POC 0 weighted differently at each of its entries;
  // collocated POC 4, whose motion refers to POC 0.
  InterPicture poc8 =
      collocated(modified(interPicture(8, {-4, -8}, 3, 0, mixedUnits(3, 0, 2)), Entries{1, 0, 1}), true, 1);
  poc8.slice.pred_weight_table.l0 = {{{{10, -7}}, {{{4, 3}, {-6, 2}}}}, {}, {{{-20, 12}}, std::nullopt}};
  // POC 0 turns long-term. List 0 [0 (long-term), 4, 0, 8], list 1 [8, 4];
  // collocated POC 8, whose motion referred to POC 0 as short-term.
  const InterPicture poc6 = collocated(
      modified(
          interPicture(6, {-2, 2}, 4, 2,
                       temporalUnits({skip0, {biCu(0, 4, 4, 0, -3, 8)}, splitSkip, {biCu(1, 2, -2, 1, 5, 1)}}, 4, 2, 3),
                       {spsEntry(0)}, 1),
          Entries{2, 0, 2, 1}),
      false, 0);
  // List 0 [8, 6] of three; collocated POC 6 (B, motion to long-term POC 0).
  const InterPicture poc12 = collocated(
      interPicture(12, {-4, -6}, 2, 0, temporalUnits({skip0, {amvpCu(0, 1, 12, -6)}, splitSkip, skip1}, 2, 0, 4),
                   {lsbEntry(0, true)}),
      true, 1);
  // List 0 [0, 0], list 1 [12, 0, 8, 0, 6] without vector differences
  // for list 1 in bi-prediction; collocated POC 6, whose bi-predicted
  // blocks offer their list 0 motion (to long-term POC 0) since POC 12
  // follows.
  InterPicture poc10 = interPicture(
      10, {-2, -4, 2}, 2, 5,
      temporalUnits({skip0, {amvpCu(1, 1, 6, -2)}, splitSkip, {biCu(0, 5, 7, 2, -9, 1)}}, 2, 5, 6), {spsEntry(0)}, 1);
  poc10.slice.mvd_l1_zero_flag = true;
  poc10.slice.pred_weight_table.l0 = {{{{5, 4}}, std::nullopt}, {{{-9, -3}}, {{{2, -5}, {0, 9}}}}};
  poc10.slice.pred_weight_table.l1 = {
      {}, {{{7, 1}}, std::nullopt}, {}, {{{-4, 20}}, std::nullopt}, {std::nullopt, {{{3, 3}, {3, 3}}}}};
  poc10 = collocated(modified(poc10, Entries{3, 3}, Entries{0, 3, 1, 3, 2}), false, 4);
  // POC 8 turns long-term and is the collocated picture; POC 0 by its
  // MSB cycle. List 0 [8, 0, 12], both long-term first.
  const InterPicture poc16 = collocated(
      modified(interPicture(16, {-4}, 3, 0,
                            temporalUnits({skip0, {amvpCu(0, 2, -7, 3)}, splitSkip, {amvpCu(0, 1, 0, 0)}}, 3, 0, 7),
                            {lsbEntry(8, true), lsbEntry(0, true, 1)}),
               Entries{1, 2, 0}),
      true, 0);
  // POC 0 with MSB cycle 0 beside POC 16. List 0 [12, 16, 8], list 1 of
  // 16 entries from [8, 8, 0, 16, ...]; collocated POC 16, whose motion
  // refers to long-term pictures.
  const InterPicture poc14 = collocated(
      modified(
          interPicture(14, {-2, 2}, 3, 16,
                       temporalUnits({skip0, {biCu(0, 2, 2, 0, -2, -2)}, splitSkip, {amvpCu(1, 15, 1, 1)}}, 3, 16, 8),
                       {spsEntry(1), lsbEntry(0, true, 0)}, 1),
          std::nullopt, Entries{2, 2, 3, 0, 1, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 1}),
      true, 1);
  // List 0 [16, 8, 0]; collocated POC 16: an 8x8 unit whose collocated
  // block below right refers to a long-term picture and whose centre one
  // refers to a short-term one, as its own target does.
  const InterPicture poc20 =
      collocated(interPicture(20, {-4}, 3, 0,
                              temporalUnits({skip0, {pcmCu(), skipCu(0), pcmCu(), pcmCu()}, splitSkip, skip1}, 3, 0, 9),
                              {lsbEntry(8, true), lsbEntry(0, true, 1)}),
                 true, 0);
  s.pictures = {
      idr(0), collocated(interPicture(4, {-4}, 1, 0, mixedUnits(1, 0, 1)), true, 0),  // collocated with an I picture
      poc8,   poc6,
      poc12,  poc10,
      poc16,  poc14,
      poc20};
  return s;
}

// Units for pictures of several slices: CTB k takes entry k of the part
// whose slice holds it (parts by their first CTB, in order).
Ctbs spliced(const std::vector<std::pair<int, Ctbs>>& parts) {
  Ctbs ctbs;
  for (int k = 0; k < 12; ++k) {
    size_t part = 0;
    while (part + 1 < parts.size() && parts[part + 1].first <= k) ++part;
    ctbs.push_back(parts[part].second[static_cast<size_t>(k)]);
  }
  return ctbs;
}

// A later slice of `p` from CTB `address`: its reference set, its own
// slice type, list sizes, modifications and collocated entry, filtered
// across its upper and left slice borders.
InterSlice laterSlice(const InterPicture& p, int address, int refs0, int refs1, std::optional<std::vector<uint32_t>> l0,
                      std::optional<std::vector<uint32_t>> l1, bool fromL0, int collocatedIndex) {
  InterSlice s{address, p.slice};
  s.slice.slice_type = refs1 > 0 ? 0 : 1;
  s.slice.num_ref_idx_l0_active_minus1 = static_cast<uint64_t>(refs0 - 1);
  s.slice.num_ref_idx_l1_active_minus1 = static_cast<uint64_t>(refs1 > 0 ? refs1 - 1 : 0);
  s.slice.list_entry_l0 = std::move(l0);
  s.slice.list_entry_l1 = std::move(l1);
  s.slice.collocated_from_l0_flag = fromL0;
  s.slice.collocated_ref_idx = static_cast<uint64_t>(collocatedIndex);
  s.slice.slice_loop_filter_across_slices_enabled_flag = true;
  return s;
}

// Pictures of several slices, each with lists of its own (P and B slices
// in one picture, lists of different lengths and orders, a long-term
// picture first in one slice's list only) but one collocated picture:
// stored motion, temporal candidates and deblocking across slice borders
// must each take the lists of the slice a unit belongs to.
InterStream slicesWithListsOfTheirOwn() {
  InterStream s = interStreamBase(kWidth, kHeight, 5, 1);
  s.sps.long_term_ref_pics = {{0, true}};  // lt_idx_sps takes no bits
  s.pps.lists_modification_present_flag = true;
  s.pps.pps_loop_filter_across_slices_enabled_flag = true;
  s.pps.cabac_init_present_flag = true;
  const auto skip0 = std::vector<InterCu>{skipCu(0)};

  InterPicture poc8 = collocated(
      interPicture(8, {-4, -8}, 2, 0, spliced({{0, mixedUnits(2, 0, 1)}, {5, mixedUnits(3, 0, 2)}})), true, 0);
  poc8.laterSlices = {laterSlice(poc8, 5, 3, 0, std::vector<uint32_t>{1, 0, 1}, std::nullopt, true, 1)};

  InterPicture poc6 =
      collocated(interPicture(6, {-2, 2}, 2, 2,
                              spliced({{0, mixedUnits(2, 2, 3)}, {5, mixedUnits(3, 0, 4)}, {9, mixedUnits(2, 3, 5)}}),
                              {lsbEntry(0, true)}),
                 false, 0);
  poc6.laterSlices = {laterSlice(poc6, 5, 3, 0, std::vector<uint32_t>{2, 1, 0}, std::nullopt, true, 1),
                      laterSlice(poc6, 9, 2, 3, std::vector<uint32_t>{1, 1}, std::vector<uint32_t>{2, 0, 1}, true, 0)};
  // The other context initialisation in a P and a B slice.
  poc6.laterSlices[0].slice.cabac_init_flag = true;
  poc6.laterSlices[1].slice.cabac_init_flag = true;

  const Ctbs first = temporalUnits({skip0, {amvpCu(0, 1, 6, -3)}, skip0, skip0}, 2, 0, 6);
  const Ctbs second =
      temporalUnits({skip0, skip0, {pcmCu(), skipCu(0), pcmCu(), pcmCu()}, {amvpCu(0, 2, -4, 9)}}, 4, 0, 7);
  InterPicture poc12 =
      collocated(interPicture(12, {-4, -6}, 2, 0, spliced({{0, first}, {5, second}}), {spsEntry(0)}, 1), true, 1);
  poc12.laterSlices = {laterSlice(poc12, 5, 4, 0, std::nullopt, std::nullopt, true, 1)};

  s.pictures = {idr(0), interPicture(4, {-4}, 1, 0, mixedUnits(1, 0, 0)), poc8, poc6, poc12};
  return s;
}

// Long-term pictures on both sides of a second IDR picture, which empties
// the buffer: the LSBs that named POC 0 before it name the new POC 0
// after it, even while the old pictures wait for output. The SPS offers
// no candidates. The first long-term picture is never output itself.
InterStream secondIdr() {
  InterStream s = interStreamBase(kWidth, kHeight, 5, 2);
  s.pps.output_flag_present_flag = true;
  InterPicture hidden = idr(0);
  hidden.slice.pic_output_flag = false;
  InterPicture after2 = interPicture(2, {}, 1, 0, mixedUnits(1, 0, 4), {lsbEntry(0, true)});
  InterPicture after3 = interPicture(3, {-1}, 3, 0, mixedUnits(3, 0, 5), {lsbEntry(0, true)});
  after2.seed = 22;
  after3.seed = 23;
  // The PPS's count of active entries: a list longer than the set without
  // the slice saying so.
  s.pps.num_ref_idx_l0_default_active_minus1 = 2;
  after3.slice.num_ref_idx_active_override_flag = false;
  s.pictures = {hidden,
                interPicture(2, {-2}, 1, 0, mixedUnits(1, 0, 1)),
                interPicture(4, {-2}, 2, 0, mixedUnits(2, 0, 2), {lsbEntry(0, true)}),
                interPicture(5, {-1, -3}, 3, 0, mixedUnits(3, 0, 3), {lsbEntry(0, true)}),
                idr(21),
                after2,
                after3};
  return s;
}

// A CRA picture in mid-stream that keeps, unused, a short-term and a
// long-term picture for the RASL picture after it, which uses them with
// the CRA picture; the trailing picture after that lets them go.
InterStream craKeepingPicturesForItsRaslPicture() {
  InterStream s = interStreamBase(kWidth, kHeight, 5, 1);
  InterPicture cra =
      interPicture(16, {-8}, 1, 0, {{pcmCu()}, {pcmCu(), pcmCu(), pcmCu(), pcmCu()}}, {lsbEntry(0, false)});
  cra.slice.nal_unit_type = 21;
  cra.slice.slice_type = 2;
  cra.slice.st_ref_pic_set = explicitRps({-8}, {-8});
  InterPicture rasl = interPicture(12, {-4, 4}, 3, 3, mixedUnits(3, 3, 5), {lsbEntry(0, true)});
  rasl.slice.nal_unit_type = 9;
  s.pictures = {idr(0),
                interPicture(4, {-4}, 1, 0, mixedUnits(1, 0, 1)),
                interPicture(8, {-4}, 2, 0, mixedUnits(2, 0, 2), {lsbEntry(0, true)}),
                cra,
                rasl,
                interPicture(20, {-4}, 2, 0, mixedUnits(2, 0, 6))};
  return s;
}

// Neighbouring units whose vectors differ by less than a sample and that
// reach one picture through different entries: list 0 [0, 0] (the list
// longer than the set), then list 0 [1, 0] and list 1 [0, 1]. Deblocking
// must compare the pictures, not the entries, over content smooth enough
// to show a filtered edge. In the B picture's first CTB the units left of
// and above the skipped one move alike into POC 1 through list 0 and list
// 1: the combined candidate they would make is no candidate, so merge
// index 2 is the first zero candidate.
InterStream onePictureThroughDifferentEntries() {
  InterStream s = interStreamBase(kWidth, kHeight, 4, 0);
  s.pps.lists_modification_present_flag = true;
  InterPicture p = interPicture(1, {-1}, 2, 0,
                                {{amvpCu(0, 0, 8, 4), amvpCu(0, 1, 2, 0), amvpCu(0, 1, 0, 2), amvpCu(0, 0, 2, 2)},
                                 {amvpCu(0, 1, -6, 2), amvpCu(0, 0, 1, 1)}});
  InterPicture b =
      modified(interPicture(2, {-1, -2}, 2, 2,
                            {{amvpCu(0, 0, 8, 4), amvpCu(1, 1, 0, 0), amvpCu(0, 0, 0, 0), skipCu(2)},
                             {amvpCu(0, 0, 8, 4), amvpCu(1, 1, 2, 0), biCu(0, 0, 0, 1, 2, 2), amvpCu(1, 1, 0, 0)},
                             {biCu(0, -3, 1, 1, -1, 2)}}),
               std::nullopt, std::vector<uint32_t>{1, 0});
  // A coarser quantiser: edges filtered harder.
  p.slice.slice_qp_delta = b.slice.slice_qp_delta = 12;
  s.pictures = {idr(0), p, b};
  return s;
}

struct DecodedStream {
  std::vector<tz7_RecPictureInfo> info;
  std::vector<uint8_t> yuv;  // every output picture, planes one after the other
};

// `late`: the queued work runs only when the ring of pictures is full and
// after the flush, so that many pictures wait on their references at once.
DecodedStream decodeStream(const Units& units, int threads, bool late) {
  DecodedStream d;
  decodeAndInspect(units, settingsWithThreads(threads), late, [&](CallbackLog& log) {
    d.info = log.outputInfo();
    for (const tz7_Picture* p : log.outputPictures()) {
      for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? p->width : p->width / 2;
        const int height = plane == 0 ? p->height : p->height / 2;
        for (int y = 0; y < height; ++y) {
          const uint8_t* row = p->plane[plane] + static_cast<size_t>(y) * p->stride[plane];
          d.yuv.insert(d.yuv.end(), row, row + width);
        }
      }
    }
    for (const Notice& n : log.notices()) EXPECT_GE(n.code, 0) << n.text;
  });
  return d;
}

TEST(LongTermStreams, DecodeAsDec265DecodesThem) {
  struct Case {
    const char* name;
    InterStream stream;
  };
  const Case cases[] = {
      {"long-term picture across short-term ones", longTermAcrossShortTerm()},
      {"modified lists and temporal candidates", modifiedListsAndTemporalCandidates()},
      {"slices with lists of their own", slicesWithListsOfTheirOwn()},
      {"a second IDR picture", secondIdr()},
      {"one picture through different entries", onePictureThroughDifferentEntries()},
      {"a CRA picture keeping pictures for its RASL picture", craKeepingPicturesForItsRaslPicture()},
  };
  constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Units units = writeInterStream(c.stream);
    const std::vector<uint8_t> expected = dec265Decode(units);
    size_t shown = 0;
    for (const InterPicture& p : c.stream.pictures)
      shown += !c.stream.pps.output_flag_present_flag || p.slice.pic_output_flag;
    ASSERT_EQ(expected.size(), shown * kFrameBytes) << "pictures dec265 output";
    for (const auto& [threads, late] :
         {std::pair{0, false}, std::pair{3, false}, std::pair{0, true}, std::pair{3, true}}) {
      SCOPED_TRACE(std::to_string(threads) + " worker threads" + (late ? ", work run late" : ""));
      const DecodedStream d = decodeStream(units, threads, late);
      ASSERT_EQ(d.info.size(), shown);
      ASSERT_EQ(d.yuv.size(), expected.size());
      for (size_t i = 0; i < d.info.size(); ++i) {
        EXPECT_EQ(d.info[i].status, HEVC_PICTURE_HASH_OFF) << "picture " << i;  // clean, not concealed
        const auto begin = static_cast<std::ptrdiff_t>(i * kFrameBytes);
        const auto end = begin + static_cast<std::ptrdiff_t>(kFrameBytes);
        size_t first = kFrameBytes;
        for (auto at = begin; at < end; ++at) {
          if (d.yuv[static_cast<size_t>(at)] != expected[static_cast<size_t>(at)]) {
            first = static_cast<size_t>(at - begin);
            break;
          }
        }
        EXPECT_EQ(first, kFrameBytes) << "output picture " << i << " (POC " << d.info[i].poc
                                      << ") first differs at byte " << first;
      }
    }
  }
}

// Long-term entries that name pictures the buffer does not hold (used,
// unused, and the collocated picture itself), and one whose MSB cycle
// reaches far before the stream: every picture comes out, and only the
// pictures whose sets name a missing picture say so in their status.
TEST(LongTermStreams, ReportMissingPicturesInTheStatusOfThePicturesNamingThem) {
  InterStream s = interStreamBase(kWidth, kHeight, 5, 0);
  s.pictures = {
      idr(0),
      interPicture(4, {-4}, 1, 0, mixedUnits(1, 0, 1)),
      collocated(interPicture(8, {-4}, 3, 0, mixedUnits(3, 0, 2), {lsbEntry(0, true), lsbEntry(5, true)}), true, 2),
      interPicture(12, {-4}, 2, 0, mixedUnits(2, 0, 3), {lsbEntry(0, true), lsbEntry(7, false)}),
      interPicture(14, {-2}, 2, 0, mixedUnits(2, 0, 4), {lsbEntry(0, true, 4000)}),
      interPicture(16, {-2, -4}, 2, 0, mixedUnits(2, 0, 5)),
  };
  const std::vector<int32_t> expected = {HEVC_PICTURE_HASH_OFF, HEVC_PICTURE_HASH_OFF, -898, -898, -898,
                                         HEVC_PICTURE_HASH_OFF};
  const Units units = writeInterStream(s);
  for (const auto& [threads, late] : {std::pair{0, false}, std::pair{3, false}, std::pair{3, true}}) {
    SCOPED_TRACE(std::to_string(threads) + " worker threads" + (late ? ", work run late" : ""));
    const DecodedStream d = decodeStream(units, threads, late);
    ASSERT_EQ(d.info.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(d.info[i].status, expected[i]) << "picture " << i;
  }
}

// The same stream entered at its CRA picture: the RASL picture, whose
// references are gone, is skipped as dec265 skips it, and the pictures
// that are decoded equal dec265's. The CRA picture's set keeps pictures
// the stream no longer holds, which its status reports.
TEST(LongTermStreams, StartAtACraPictureAsDec265Does) {
  InterStream s = craKeepingPicturesForItsRaslPicture();
  s.pictures.erase(s.pictures.begin(), s.pictures.begin() + 3);
  const Units units = writeInterStream(s);
  const std::vector<uint8_t> expected = dec265Decode(units);
  for (const auto& [threads, late] : {std::pair{0, false}, std::pair{3, true}}) {
    SCOPED_TRACE(std::to_string(threads) + " worker threads" + (late ? ", work run late" : ""));
    const DecodedStream d = decodeStream(units, threads, late);
    ASSERT_EQ(d.info.size(), 2u);
    EXPECT_EQ(d.info[0].status, -898);
    EXPECT_EQ(d.info[1].status, HEVC_PICTURE_HASH_OFF);
    EXPECT_TRUE(d.yuv == expected);
  }
}

}  // namespace
}  // namespace hevc_test
