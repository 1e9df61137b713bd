// Pictures in flight that reference each other, through the public decoder:
// a picture waits for every picture its slices may read, a later slice
// segment that names a picture still decoding after its own picture was
// dispatched is refused (its CTUs concealed, the picture reported) instead
// of stalling the decoder, missing references read a mid-grey stand-in of
// the picture's own format, and a held picture of another bit depth lends
// no samples. The streams are P and I pictures of PCM and skipped CUs,
// whose samples follow from the stream alone; conforming ones are also
// checked against dec265.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hevc/decoder/picture_context.h"
#include "hevc/decoder/recon_picture_decoding.h"
#include "hevc/interface/my_hevc_decoder.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/dec265_oracle.h"
#include "hevc/tests/decoder_feed.h"
#include "hevc/tests/inter_stream.h"
#include "hevc/tests/pcm_stream.h"
#include "hevc/tests/task_support.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

using Planes = std::vector<uint8_t>;  // Y, Cb, Cr of a 4:2:0 picture, 8 bits

constexpr int kMidGrey = 128;

struct RunPicture {
  tz7_RecPictureInfo info;
  Planes planes;
};

// A slice segment the picture decoder was given: its picture's POC and
// its address.
struct HandedSegment {
  int32_t poc;
  uint32_t address;
  bool operator==(const HandedSegment& o) const { return poc == o.poc && address == o.address; }
};

struct DecodedRun {
  std::vector<RunPicture> pictures;
  std::vector<Notice> notices;
  std::vector<HandedSegment> handed;
};

// The decoder's own picture decoder, with a record of the slice segments
// the slice handling gives it.
class RecordingDecoding final : public wqkhevc::PictureDecoding {
 public:
  RecordingDecoding(MyHevcDecoder& d, const HevcDecSettings& s)
      : inner_(*d.communicator, d.tasks, d.samples.memory(), s.mt.max_frames, s.mt.num_input_units,
               s.mt.num_wf_lines) {}

  void startPicture(wqkhevc::PictureDecContext& slot, const wqkhevc::SliceContext& slice) override {
    inner_.startPicture(slot, slice);
  }
  void addSlice(wqkhevc::PictureDecContext& slot, const wqkhevc::SliceContext& slice) override {
    handed.push_back({slot.picture()->poc(), slice.header->segment_address});
    inner_.addSlice(slot, slice);
  }
  void endPicture(wqkhevc::PictureDecContext& slot) override { inner_.endPicture(slot); }
  void dispatchSlices(wqkhevc::PictureDecContext& slot) override { inner_.dispatchSlices(slot); }
  bool finishSlices(wqkhevc::PictureDecContext& slot) override { return inner_.finishSlices(slot); }
  bool submitDeblocking(wqkhevc::PictureDecContext& slot) override { return inner_.submitDeblocking(slot); }
  bool submitSao(wqkhevc::PictureDecContext& slot) override { return inner_.submitSao(slot); }
  float averageQp(wqkhevc::PictureDecContext& slot) override { return inner_.averageQp(slot); }

  std::vector<HandedSegment> handed;  // on the thread that puts the units

 private:
  wqkhevc::ReconPictureDecoding inner_;
};

Planes planesOf(const tz7_Picture& p) {
  Planes out;
  for (int c = 0; c < 3; ++c) {
    const int width = c == 0 ? p.width : p.width / 2;
    const int height = c == 0 ? p.height : p.height / 2;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = p.plane[c] + static_cast<size_t>(y) * p.stride[c];
      out.insert(out.end(), row, row + width);
    }
  }
  return out;
}

// How the decoder's work runs: on the caller's thread inside
// hevc_dec_process (after the flush), on three worker threads held until
// every unit is in (so that every picture is still in flight when the
// next one's slices arrive, as without workers), or on three free ones.
enum class Workers { none, held, free };

const char* nameOf(Workers w) { return w == Workers::none ? "no workers" : w == Workers::held ? "held" : "free"; }

// Holds the worker threads in tasks of their own until released.
class WorkerGate {
 public:
  WorkerGate(tz7::Tz7MT& tasks, int threads) {
    for (int i = 0; i < threads; ++i) {
      blockers_.push_back(std::make_unique<FunctionTask>([this] {
        std::unique_lock guard(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
      }));
      tasks.submit(blockers_.back().get());
    }
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return entered_ == threads; });
  }
  void open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::vector<std::unique_ptr<FunctionTask>> blockers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

DecodedRun decodeNow(const Units& units, Workers workers, uint32_t flags) {
  DecodedRun d;
  CallbackLog log;
  HevcDecSettings s = settingsWithThreads(workers == Workers::none ? 0 : 3);
  s.flags |= flags;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  if (decoder == nullptr) return d;
  auto recording = wqkhevc::makeOwned<RecordingDecoding>(decoder->objects(), *decoder, s);
  RecordingDecoding& record = *recording;
  decoder->decoder->setPictureDecoding(std::move(recording));
  // Its tasks go once the decoder is closed and its threads stopped.
  std::unique_ptr<WorkerGate> gate;
  if (workers == Workers::held) gate = std::make_unique<WorkerGate>(decoder->tasks, 3);
  for (const auto& unit : units) EXPECT_EQ(hevc_dec_put_sample(decoder, log.makeSample(unit), 0), HEVC_OK);
  if (gate) gate->open();
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  EXPECT_EQ(hevc_dec_wait(decoder), HEVC_OK);
  const std::vector<const tz7_Picture*> pictures = log.outputPictures();
  const std::vector<tz7_RecPictureInfo> infos = log.outputInfo();
  EXPECT_EQ(pictures.size(), infos.size());
  for (size_t i = 0; i < pictures.size() && i < infos.size(); ++i) {
    d.pictures.push_back({infos[i], planesOf(*pictures[i])});
  }
  d.notices = log.notices();
  d.handed = record.handed;
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  for (const tz7_Picture* p : pictures) hevc_dec_release_picture(decoder, p);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
  gate.reset();
  return d;
}

// A decoder that stalls must fail the test, not hang the test run: the
// decoding runs on a thread of its own, and when it has not finished in
// time the process ends (whatever the stalled thread holds cannot be
// given back).
DecodedRun decodeRun(const Units& units, Workers workers, uint32_t flags = 0) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    DecodedRun result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, units, workers, flags] {
    DecodedRun d = decodeNow(units, workers, flags);
    std::lock_guard guard(shared->mutex);
    shared->result = std::move(d);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock guard(shared->mutex);
  if (!shared->done.wait_for(guard, std::chrono::seconds(60), [&] { return shared->finished; })) {
    std::fprintf(stderr, "decoding (%s) did not finish within 60 s: the decoder stalled\n", nameOf(workers));
    std::fflush(stderr);
    std::_Exit(1);
  }
  return std::move(shared->result);
}

// Pictures `width` x `height` with parameter sets of id `id`: each CTB
// one coding unit, PCM (the samples of its picture's seed) or skipped (a
// copy of the co-located block of the first reference: the only merge
// candidate is a zero vector), with no loop filter touching the samples,
// so that what a picture holds follows from the stream alone. Every slice
// segment carries its own reference set and list length, so that a stream
// can give the slices of one picture different sets, as only a damaged or
// crafted stream does.
InterStream streamFormat(int width, int height, uint32_t id) {
  InterStream s = interStreamBase(width, height, 5, 2);
  s.sps.sps_seq_parameter_set_id = id;
  s.sps.log2_max_pic_order_cnt_lsb_minus4 = 4;
  s.sps.long_term_ref_pics_present_flag = false;
  s.sps.sps_temporal_mvp_enabled_flag = false;
  s.sps.pcm->pcm_loop_filter_disabled_flag = true;
  s.pps.pps_pic_parameter_set_id = id;
  s.pps.pps_seq_parameter_set_id = id;
  s.pps.dependent_slice_segments_enabled_flag = true;
  // Skipped CUs beside PCM ones would be deblocked.
  s.pps.deblocking_filter_control_present_flag = true;
  s.pps.pps_deblocking_filter_disabled_flag = true;
  return s;
}

int ctbCount(const InterStream& s) {
  return static_cast<int>(s.sps.pic_width_in_luma_samples / 16 * (s.sps.pic_height_in_luma_samples / 16));
}

// An independent slice segment: for pictures other than IDR its reference
// set (delta POCs, negative ones nearest first, those in `unused` not used
// by the picture) and, in P slices, the number of list entries.
InterSlice intraSlice(int address, const std::vector<int>& deltas = {}, const std::vector<int>& unused = {}) {
  InterSlice s;
  s.address = address;
  s.slice.slice_type = 2;
  s.slice.st_ref_pic_set = explicitRps(deltas, unused);
  return s;
}

InterSlice pSlice(int address, const std::vector<int>& deltas, int activeRefs = 1) {
  InterSlice s;
  s.address = address;
  s.slice.slice_type = 1;
  s.slice.st_ref_pic_set = explicitRps(deltas);
  s.slice.num_ref_idx_active_override_flag = activeRefs != 1;
  s.slice.num_ref_idx_l0_active_minus1 = static_cast<uint64_t>(activeRefs - 1);
  return s;
}

// A picture of `stream`'s format in `segments` (the first at CTB 0): the
// CTBs in `skipped` (in P slices only) skipped, the others PCM of `seed`.
InterPicture pictureOf(const InterStream& stream, uint8_t nalType, uint32_t pocLsb, int seed,
                       const std::vector<int>& skipped, std::vector<InterSlice> segments) {
  InterPicture p;
  p.seed = seed;
  for (int ctb = 0; ctb < ctbCount(stream); ++ctb) {
    const bool skip = std::find(skipped.begin(), skipped.end(), ctb) != skipped.end();
    p.ctbs.push_back({skip ? skipCu(0) : pcmCu()});
  }
  for (InterSlice& segment : segments) {
    segment.slice.nal_unit_type = nalType;
    segment.slice.slice_pic_parameter_set_id = stream.pps.pps_pic_parameter_set_id;
    segment.slice.slice_pic_order_cnt_lsb = pocLsb;
    segment.slice.five_minus_max_num_merge_cand = 4;  // one candidate: no merge_idx
  }
  p.slice = segments.front().slice;
  p.laterSlices.assign(segments.begin() + 1, segments.end());
  return p;
}

Units streamOf(InterStream stream, std::vector<InterPicture> pictures) {
  stream.pictures = std::move(pictures);
  return writeInterStream(stream);
}

// What a picture holds: PCM CTBs their samples, skipped ones the
// co-located block of `reference` (mid-grey without one).
Planes model(const InterStream& s, const InterPicture& picture, const Planes* reference) {
  Planes out;
  const int pictureWidth = static_cast<int>(s.sps.pic_width_in_luma_samples);
  const int pictureHeight = static_cast<int>(s.sps.pic_height_in_luma_samples);
  const int columns = pictureWidth / 16;
  for (int c = 0; c < 3; ++c) {
    const int sub = c == 0 ? 1 : 2;
    const int width = pictureWidth / sub, height = pictureHeight / sub;
    const size_t base = c == 0 ? 0 : static_cast<size_t>(pictureWidth) * pictureHeight * (c + 3) / 4;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t ctb = static_cast<size_t>(y * sub / 16 * columns + x * sub / 16);
        if (picture.ctbs[ctb % picture.ctbs.size()].front().kind != InterCu::kSkip) {
          out.push_back(static_cast<uint8_t>(pcmSample(c, x, y, picture.seed)));
        } else {
          out.push_back(reference != nullptr ? (*reference)[base + static_cast<size_t>(y) * width + x] : kMidGrey);
        }
      }
    }
  }
  return out;
}

// Luma samples of CTBs [first, end) of a picture `width` wide.
bool sameCtbs(const Planes& a, const Planes& b, int width, int first, int end) {
  const int columns = width / 16;
  for (int ctb = first; ctb < end; ++ctb) {
    for (int y = 0; y < 16; ++y) {
      const size_t at = static_cast<size_t>(ctb / columns * 16 + y) * width + ctb % columns * 16;
      if (!std::equal(a.begin() + at, a.begin() + at + 16, b.begin() + at)) return false;
    }
  }
  return true;
}

void expectSameRuns(const DecodedRun& a, const DecodedRun& b) {
  EXPECT_TRUE(a.handed == b.handed);
  ASSERT_EQ(a.pictures.size(), b.pictures.size());
  for (size_t i = 0; i < a.pictures.size(); ++i) {
    EXPECT_EQ(a.pictures[i].info.poc, b.pictures[i].info.poc) << "picture " << i;
    EXPECT_EQ(a.pictures[i].info.status, b.pictures[i].info.status) << "picture " << i;
    EXPECT_TRUE(a.pictures[i].planes == b.pictures[i].planes) << "picture " << i;
  }
}

constexpr int kSide = 64;
const InterStream kSquare = streamFormat(kSide, kSide, 0);  // 16 CTBs, four a row

// An intra IDR picture, then a P picture of PCM and skipped CUs naming it.
std::vector<InterPicture> firstTwo() {
  return {pictureOf(kSquare, 19, 0, 0, {}, {intraSlice(0)}),
          pictureOf(kSquare, 1, 1, 1, {5, 6, 9, 10}, {pSlice(0, {-1})})};
}

// The pictures of a stream that starts with firstTwo() and goes on with
// `third`, as they must come out when everything decodes.
std::vector<Planes> models(const InterPicture& third) {
  const std::vector<InterPicture> pictures = firstTwo();
  std::vector<Planes> out;
  out.push_back(model(kSquare, pictures[0], nullptr));
  out.push_back(model(kSquare, pictures[1], &out[0]));
  out.push_back(model(kSquare, third, &out[1]));  // every third picture skips from the second
  return out;
}

// Several slices of a picture that may name the pictures before it while
// those are still decoding: every picture comes out whole and clean,
// without worker threads and with them, as dec265 decodes it.
TEST(ReferenceScheduling, ConformingPicturesOfSeveralSlicesDecodeClean) {
  struct Case {
    const char* name;
    InterPicture third;
  };
  const InterPicture twoP = pictureOf(kSquare, 1, 2, 2, {2, 3, 9, 10, 13}, {pSlice(0, {-1}), pSlice(8, {-1})});
  // The first slice names nothing; the picture is dispatched with it
  // unless the set that it shares with the second slice holds it back.
  const InterPicture intraFirst = pictureOf(kSquare, 1, 2, 2, {9, 10, 13}, {intraSlice(0, {-1}), pSlice(8, {-1})});
  const InterPicture longerList = pictureOf(kSquare, 1, 2, 2, {2, 9, 13, 14},
                                            {pSlice(0, {-1, -2}, 1), pSlice(8, {-1, -2}, 2), dependentSegment(12)});
  const Case cases[] = {
      {"two P slices naming the same picture", twoP},
      {"an intra slice, then a P slice", intraFirst},
      {"a later slice with a longer list, and a dependent segment", longerList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InterPicture> pictures = firstTwo();
    pictures.push_back(c.third);
    const Units units = streamOf(kSquare, pictures);
    const std::vector<Planes> expected = models(c.third);
    std::vector<uint8_t> all;
    for (const Planes& p : expected) all.insert(all.end(), p.begin(), p.end());
    EXPECT_TRUE(dec265Decode(units) == all) << "dec265 reads the stream otherwise";
    for (const Workers workers : {Workers::none, Workers::held, Workers::free}) {
      SCOPED_TRACE(nameOf(workers));
      const DecodedRun d = decodeRun(units, workers);
      ASSERT_EQ(d.pictures.size(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.pictures[i].info.poc, static_cast<int32_t>(i));
        EXPECT_EQ(d.pictures[i].info.status, HEVC_PICTURE_HASH_OFF) << "picture " << i;
        EXPECT_TRUE(d.pictures[i].planes == expected[i]) << "picture " << i;
      }
      for (const Notice& n : d.notices) EXPECT_GE(n.code, 0) << n.text;
    }
  }
}

// A crafted third picture: its intra first slice keeps the second picture
// out of the set it uses, so the picture is dispatched at once; its second
// slice's set then names the second picture, still decoding. That slice,
// and the dependent segment after it, are refused: their CTUs are
// concealed and the picture says so, the rest comes out as coded, and the
// decoder goes on, the same with and without worker threads.
TEST(ReferenceScheduling, ALaterSliceNamingAPictureStillDecodingIsRefusedOnceItsPictureIsDispatched) {
  const InterPicture third =
      pictureOf(kSquare, 1, 2, 2, {9, 10, 13}, {intraSlice(0, {-1}, {-1}), pSlice(8, {-1}), dependentSegment(12)});
  std::vector<InterPicture> pictures = firstTwo();
  pictures.push_back(third);
  const Units units = streamOf(kSquare, pictures);
  const std::vector<Planes> expected = models(third);

  const DecodedRun alone = decodeRun(units, Workers::none);
  ASSERT_EQ(alone.pictures.size(), 3u) << "the third picture never finished";
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(alone.pictures[i].info.status, HEVC_PICTURE_HASH_OFF) << "picture " << i;
    EXPECT_TRUE(alone.pictures[i].planes == expected[i]) << "picture " << i;
  }
  const RunPicture& refused = alone.pictures[2];
  EXPECT_EQ(refused.info.poc, 2);
  EXPECT_EQ(refused.info.status, -897);
  EXPECT_TRUE(sameCtbs(refused.planes, expected[2], kSide, 0, 8)) << "the intra slice as coded";
  EXPECT_FALSE(sameCtbs(refused.planes, expected[2], kSide, 8, 16)) << "the refused slice concealed";
  int refusals = 0;
  for (const Notice& n : alone.notices) refusals += n.code == -897;
  EXPECT_EQ(refusals, 2) << "the slice and its dependent segment";
  const std::vector<HandedSegment> handed = {{0, 0}, {1, 0}, {2, 0}};
  EXPECT_EQ(alone.handed, handed) << "only the intra slice of the third picture";

  {
    SCOPED_TRACE("three worker threads, held while the units go in");
    expectSameRuns(decodeRun(units, Workers::held), alone);
  }
  // Free workers may finish the second picture before the late slice
  // comes, which then decodes: the third picture is whole and clean, or
  // refused as above, never stalled.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("three free worker threads, run " + std::to_string(run));
    const DecodedRun d = decodeRun(units, Workers::free);
    ASSERT_EQ(d.pictures.size(), 3u);
    if (d.pictures[2].info.status == HEVC_PICTURE_HASH_OFF) {
      EXPECT_TRUE(d.pictures[2].planes == expected[2]);
    } else {
      EXPECT_EQ(d.pictures[2].info.status, -897);
      EXPECT_TRUE(d.pictures[2].planes == refused.planes);
    }
  }
}

// A slice segment that the picture decoder refuses (its data is cut off)
// takes its dependent segments with it: they would otherwise be decoded
// with the fields and the arithmetic-coder state of the slice before it.
// Here the two slices code alike, so that such a decoding would even
// succeed.
TEST(ReferenceScheduling, ASegmentCutAfterItsHeaderTakesItsDependentSegmentsWithIt) {
  InterSlice cut = pSlice(4, {-1});
  cut.cut = true;
  const InterPicture third = pictureOf(kSquare, 1, 2, 2, {9, 13}, {pSlice(0, {-1}), cut, dependentSegment(8)});
  std::vector<InterPicture> pictures = firstTwo();
  pictures.push_back(third);
  const Units units = streamOf(kSquare, pictures);
  const std::vector<Planes> expected = models(third);
  for (const Workers workers : {Workers::none, Workers::free}) {
    SCOPED_TRACE(nameOf(workers));
    const DecodedRun d = decodeRun(units, workers);
    ASSERT_EQ(d.pictures.size(), 3u);
    EXPECT_EQ(d.pictures[2].info.status, -897);
    EXPECT_TRUE(sameCtbs(d.pictures[2].planes, expected[2], kSide, 0, 4));
    EXPECT_FALSE(sameCtbs(d.pictures[2].planes, expected[2], kSide, 8, 16)) << "the dependent segment decoded";
    int refusals = 0;
    for (const Notice& n : d.notices) refusals += n.code == -897;
    EXPECT_EQ(refusals, 2) << "the cut segment and its dependent one";
    // Given to the picture decoder, which refuses them itself.
    const std::vector<HandedSegment> handed = {{0, 0}, {1, 0}, {2, 0}, {2, 4}, {2, 8}};
    EXPECT_EQ(d.handed, handed);
  }
}

// A stream that starts at a CRA picture whose set names a picture before
// it that never came: the CRA picture comes out with the missing-reference
// status and as coded, and the P picture after it, which reads it, clean.
TEST(ReferenceScheduling, AStreamStartingAtACraPictureThatNamesAMissingOneDecodes) {
  const InterPicture cra = pictureOf(kSquare, 21, 8, 7, {}, {intraSlice(0, {-1})});
  const InterPicture trailing = pictureOf(kSquare, 1, 9, 8, {0, 6, 11}, {pSlice(0, {-1})});
  const Units units = streamOf(kSquare, {cra, trailing});
  const Planes first = model(kSquare, cra, nullptr);
  for (const Workers workers : {Workers::none, Workers::free}) {
    SCOPED_TRACE(nameOf(workers));
    const DecodedRun d = decodeRun(units, workers);
    ASSERT_EQ(d.pictures.size(), 2u);
    EXPECT_EQ(d.pictures[0].info.poc, 8);
    EXPECT_EQ(d.pictures[0].info.status, -898);
    EXPECT_TRUE(d.pictures[0].planes == first);
    EXPECT_EQ(d.pictures[1].info.status, HEVC_PICTURE_HASH_OFF);
    EXPECT_TRUE(d.pictures[1].planes == model(kSquare, trailing, &first));
  }
}

// A stream whose first picture names a picture that never came: the
// decoder stands a mid-grey picture of the stream's format in for it; the
// picture comes out with the missing-reference status, its PCM CTBs as
// coded, its skipped ones grey. A wider format later gets a stand-in of its
// own (its skipped CTBs right of the first format's width read it), and a
// picture of the first format again, whose missing reference falls to a
// held picture of the other size, is concealed instead of reading it.
TEST(ReferenceScheduling, MissingReferencesReadAStandInOfThePicturesOwnFormat) {
  const InterStream& square = kSquare;
  const InterStream wide = streamFormat(128, 32, 1);

  const InterPicture first = pictureOf(square, 1, 1, 3, {0, 5, 10, 15}, {pSlice(0, {-1})});  // POC 1, names POC 0
  // The intra slice's empty set empties the buffer; the P slice then
  // names POC -3, with nothing held.
  const InterPicture widened = pictureOf(wide, 1, 2, 4, {7, 12, 15}, {intraSlice(0), pSlice(4, {-5})});
  // Names POC -6: the nearest held picture, the wide one, stands in.
  const InterPicture nearest = pictureOf(wide, 1, 3, 5, {6, 14}, {pSlice(0, {-9})});
  // Square again, naming POC -7: the nearest held picture is wide.
  const InterPicture squareAgain = pictureOf(square, 1, 4, 6, {1, 2}, {pSlice(0, {-11})});

  Units units = streamOf(square, {first});
  const Units wideUnits = streamOf(wide, {widened, nearest});
  units.insert(units.end(), wideUnits.begin(), wideUnits.end());
  const Units back = writeInterPicture(square, squareAgain);
  units.insert(units.end(), back.begin(), back.end());

  const Planes widenedPlanes = model(wide, widened, nullptr);
  const std::vector<Planes> expected = {model(square, first, nullptr), widenedPlanes,
                                        model(wide, nearest, &widenedPlanes)};
  std::vector<DecodedRun> runs;
  for (const Workers workers : {Workers::none, Workers::free}) {
    SCOPED_TRACE(nameOf(workers));
    runs.push_back(decodeRun(units, workers, DEC_FLAG_NO_WAIT_FOR_I));
    const DecodedRun& d = runs.back();
    ASSERT_EQ(d.pictures.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(d.pictures[i].info.status, -898) << "picture " << i;
      EXPECT_TRUE(d.pictures[i].planes == expected[i]) << "picture " << i;
    }
    EXPECT_EQ(d.pictures[3].info.status, -897);
    EXPECT_EQ(d.pictures[3].planes.size(), static_cast<size_t>(64 * 64 * 3 / 2));
  }
  expectSameRuns(runs[0], runs[1]);
}

// A damaged stream whose sequence turns from 12 to 10 bits without an IRAP
// picture, so that a 12-bit picture is still held when a 10-bit one names
// it: that picture lends no samples, which lie outside the 10-bit range,
// neither to units that read it nor to the concealment of CTUs left
// missing. Of the same size it would be read by the skipped units; larger,
// it is no reference already, but would cover every CTU to conceal. The
// 10-bit picture has nothing of its own and comes out mid-grey.
TEST(ReferenceScheduling, APictureOfAnotherBitDepthLendsNoSamples) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  const Case cases[] = {{"same size", 64, 64}, {"larger", 96, 80}};
  InterStream ten = streamFormat(64, 64, 1);
  ten.sps.bit_depth_luma_minus8 = ten.sps.bit_depth_chroma_minus8 = 2;
  std::vector<int> everyCtb(static_cast<size_t>(ctbCount(ten)));
  std::iota(everyCtb.begin(), everyCtb.end(), 0);
  const InterPicture named = pictureOf(ten, 1, 1, 1, everyCtb, {pSlice(0, {-1})});  // POC 1, names POC 0
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterStream twelve = streamFormat(c.width, c.height, 0);
    twelve.sps.bit_depth_luma_minus8 = twelve.sps.bit_depth_chroma_minus8 = 4;  // PCM samples times 16
    Units units = streamOf(twelve, {pictureOf(twelve, 19, 0, 0, {}, {intraSlice(0)})});
    const Units tenUnits = streamOf(ten, {named});
    units.insert(units.end(), tenUnits.begin(), tenUnits.end());
    decodeAndInspect(units, settingsWithThreads(0), false, [&](CallbackLog& log) {
      const std::vector<const tz7_Picture*> pictures = log.outputPictures();
      ASSERT_EQ(pictures.size(), 2u);
      const tz7_Picture& p = *pictures[1];
      ASSERT_EQ(p.luma_bit_depth, 10);
      ASSERT_EQ(p.luma_bytes, 2);
      for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? p.width : p.width / 2, height = plane == 0 ? p.height : p.height / 2;
        for (int y = 0; y < height; ++y) {
          const auto* row = reinterpret_cast<const uint16_t*>(p.plane[plane]) + static_cast<size_t>(y) * p.stride[plane];
          for (int x = 0; x < width; ++x) {
            ASSERT_EQ(row[x], 512) << "plane " << plane << " at " << x << ", " << y;
          }
        }
      }
    });
  }
}

}  // namespace
}  // namespace hevc_test
