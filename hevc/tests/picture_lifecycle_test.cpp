// Whole x265 streams through the decoder interface with a picture decoder
// that decodes nothing: POCs, reference lists and output order against
// x265's own account of what it coded (its CSV log: every frame's POC and
// the POCs of its two lists, in coding order), streams made at test time
// with the GOP structures that matter (B pyramids, several references, open
// GOPs, short POC LSBs), and end of sequence between two streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/decoder/picture_context.h"
#include "hevc/interface/my_hevc_decoder.h"
#include "hevc/picture/immediate_picture_decoding.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/decoder_feed.h"
#include "hevc/tests/hash_streams.h"
#include "hevc/tests/syntax_harness.h"
#include "hevc/tests/syntax_writer.h"

namespace wqkhevc {
namespace {

namespace fs = std::filesystem;
using hevc_test::CallbackLog;

// One frame as x265 logged it, in coding order.
struct CodedFrame {
  int32_t poc;
  char type;  // I, P, B (b: non-reference B)
  std::vector<int32_t> list0, list1;
};

std::vector<int32_t> pocList(const std::string& field) {
  std::vector<int32_t> pocs;
  std::istringstream words(field);
  for (std::string word; words >> word;) {
    if (word != "-") pocs.push_back(std::stoi(word));
  }
  return pocs;
}

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) {
    const size_t first = cell.find_first_not_of(' ');
    fields.push_back(first == std::string::npos ? "" : cell.substr(first));
  }
  return fields;
}

// The columns depend on x265's options: found by their names.
std::vector<CodedFrame> readCsv(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = csvFields(line);
  const auto column = [&](const char* name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const size_t type = column("Type"), poc = column("POC"), list0 = column("List 0"), list1 = column("List 1");
  std::vector<CodedFrame> frames;
  // Frame lines until an empty line and the run's summary.
  while (std::getline(in, line) && !line.empty()) {
    const std::vector<std::string> fields = csvFields(line);
    if (fields.size() <= std::max({type, poc, list0, list1})) continue;
    frames.push_back({std::stoi(fields[poc]), fields[type][0], pocList(fields[list0]), pocList(fields[list1])});
  }
  return frames;
}

// A textured picture that slides and carries a moving block, so that x265
// finds real motion and uses its references.
void writeFrames(const fs::path& path, int width, int height, int frames) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
  for (int t = 0; t < frames; ++t) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int u = x + 2 * t, v = y + t;
        int value = ((u * 7) ^ (v * 13)) & 0x7F;
        if (x >= 3 * t % width && x < 3 * t % width + 16 && y >= 20 && y < 36) value = 230;
        plane[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value + 40);
      }
    }
    out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
    const std::vector<uint8_t> chroma(plane.size() / 2, static_cast<uint8_t>(128 + t));
    out.write(reinterpret_cast<const char*>(chroma.data()), static_cast<std::streamsize>(chroma.size()));
  }
}

struct Encoded {
  std::vector<std::vector<uint8_t>> units;
  std::vector<CodedFrame> frames;
};

Encoded encode(const std::string& options, int frames) {
  // Tests of this file may run at once in separate processes.
  static int runs = 0;
  const fs::path dir =
      fs::path(testing::TempDir()) / ("lifecycle-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  fs::create_directories(dir);
  writeFrames(dir / "in.yuv", 64, 64, frames);
  const std::string command = "x265 --input " + (dir / "in.yuv").string() +
                              " --input-res 64x64 --fps 25 --frame-threads 1 --no-wpp --preset veryfast "
                              "--csv-log-level 1 --csv " + (dir / "log.csv").string() + " " + options +
                              " --output " + (dir / "out.hevc").string() + " >/dev/null 2>&1";
  Encoded e;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "x265 failed: " << command;
    return e;
  }
  e.units = hevc_test::splitAnnexB(hevc_test::readStreamFile((dir / "out.hevc").string()));
  e.frames = readCsv(dir / "log.csv");
  fs::remove_all(dir);
  return e;
}

// What the slice handling hands over, recorded; decoding as the stand-in
// does it.
class RecordingDecoding final : public PictureDecoding {
 public:
  struct Slice {
    int32_t poc;
    std::vector<int32_t> list0, list1;
  };

  RecordingDecoding(tz7::Tz7MT& tasks, BaseMemoryAllocator& memory) : inner_(tasks, memory) {}

  void startPicture(PictureDecContext& slot, const SliceContext& slice) override {
    {
      std::lock_guard guard(mutex_);
      initQpAtStart.push_back(slice.pps->init_qp);
    }
    inner_.startPicture(slot, slice);
  }
  void addSlice(PictureDecContext& slot, const SliceContext& slice) override {
    std::lock_guard guard(mutex_);
    Slice s{slot.picture()->poc(), {}, {}};
    for (int list = 0; list < 2; ++list) {
      for (int i = 0; i < slice.lists->count[list]; ++i) {
        const ReferencePicture* p = slice.lists->entries[list][i].get();
        (list == 0 ? s.list0 : s.list1).push_back(p != nullptr ? p->poc() : INT32_MIN);
        references_[slot.picture().get()].insert(p);
      }
    }
    slices.push_back(s);
    inner_.addSlice(slot, slice);
  }
  void endPicture(PictureDecContext& slot) override { inner_.endPicture(slot); }
  void dispatchSlices(PictureDecContext& slot) override {
    {
      std::lock_guard guard(mutex_);
      for (const ReferencePicture* p : references_[slot.picture().get()]) {
        if (!decoded_.count(p)) ++dispatchedEarly;
      }
      if (dispatched_.insert(&slot).second) mostAtOnce = std::max(mostAtOnce, static_cast<int>(dispatched_.size()));
    }
    inner_.dispatchSlices(slot);
  }
  bool finishSlices(PictureDecContext& slot) override {
    std::lock_guard guard(mutex_);
    decoded_.insert(slot.picture().get());
    references_.erase(slot.picture().get());
    initQpAtFinish.push_back(slot.picture()->pps()->init_qp);
    dispatched_.erase(&slot);
    return inner_.finishSlices(slot);
  }
  bool submitDeblocking(PictureDecContext& slot) override { return inner_.submitDeblocking(slot); }
  bool submitSao(PictureDecContext& slot) override { return inner_.submitSao(slot); }
  float averageQp(PictureDecContext& slot) override { return inner_.averageQp(slot); }

  std::vector<Slice> slices;
  int dispatchedEarly = 0;  // pictures dispatched before a reference was decoded
  int mostAtOnce = 0;       // pictures dispatched and not yet decoded
  // The PPS each picture starts with and the one it keeps to its end.
  std::vector<int> initQpAtStart, initQpAtFinish;

 private:
  ImmediatePictureDecoding inner_;
  std::mutex mutex_;
  std::map<const ReferencePicture*, std::set<const ReferencePicture*>> references_;
  // Addresses of pictures decoded so far; a freed address may come back
  // for a later picture, which is then already marked: harmless here.
  std::set<const ReferencePicture*> decoded_;
  std::set<const PictureDecContext*> dispatched_;
};

struct DecoderSetup {
  const char* name;
  int threads;
  int maxFrames;
  int numFrames;
  int outputDelay = 16;
};

struct Decoded {
  std::vector<tz7_RecPictureInfo> output;
  std::vector<RecordingDecoding::Slice> slices;
  int dispatchedEarly = 0;
  int mostAtOnce = 0;
};

Decoded decode(const std::vector<std::vector<uint8_t>>& units, const DecoderSetup& setup) {
  Decoded d;
  CallbackLog log;
  HevcDecSettings s = hevc_test::settingsWithThreads(setup.threads);
  s.mt.max_frames = static_cast<uint8_t>(setup.maxFrames);
  s.mt.num_frames = static_cast<uint8_t>(setup.numFrames);
  s.output_delay = setup.outputDelay;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  if (decoder == nullptr) return d;
  auto recording = makeOwned<RecordingDecoding>(decoder->objects(), decoder->tasks, decoder->objects());
  RecordingDecoding& record = *recording;
  decoder->decoder->setPictureDecoding(std::move(recording));
  feedAndDrain(decoder, log, units, false);
  d.output = log.outputInfo();
  d.slices = record.slices;
  d.dispatchedEarly = record.dispatchedEarly;
  d.mostAtOnce = record.mostAtOnce;
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  for (const tz7_Picture* p : log.outputPictures()) hevc_dec_release_picture(decoder, p);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
  for (const auto& n : log.notices()) EXPECT_GE(n.code, 0) << n.text;
  return d;
}

// x265's frames in display order: POC order within each coded video
// sequence, which starts at every frame with POC 0 (an IDR picture).
std::vector<int32_t> displayOrder(const std::vector<CodedFrame>& frames) {
  std::vector<int32_t> order;
  std::vector<int32_t> sequence;
  for (const CodedFrame& f : frames) {
    if (f.poc == 0 && !sequence.empty()) {
      std::sort(sequence.begin(), sequence.end());
      order.insert(order.end(), sequence.begin(), sequence.end());
      sequence.clear();
    }
    sequence.push_back(f.poc);
  }
  std::sort(sequence.begin(), sequence.end());
  order.insert(order.end(), sequence.begin(), sequence.end());
  return order;
}

// Without a reordering delay each picture leaves as soon as it is decoded.
std::vector<int32_t> expectedOutput(const std::vector<CodedFrame>& frames, const DecoderSetup& setup) {
  if (setup.outputDelay > 0) return displayOrder(frames);
  std::vector<int32_t> coded;
  for (const CodedFrame& f : frames) coded.push_back(f.poc);
  return coded;
}

void expectLikeX265(const Encoded& e, const Decoded& d, const DecoderSetup& setup) {
  ASSERT_EQ(d.slices.size(), e.frames.size());
  for (size_t i = 0; i < e.frames.size(); ++i) {
    SCOPED_TRACE("coded frame " + std::to_string(i));
    EXPECT_EQ(d.slices[i].poc, e.frames[i].poc);
    EXPECT_EQ(d.slices[i].list0, e.frames[i].list0);
    EXPECT_EQ(d.slices[i].list1, e.frames[i].list1);
  }
  std::vector<int32_t> output;
  for (const tz7_RecPictureInfo& info : d.output) {
    output.push_back(info.poc);
    EXPECT_EQ(info.status, HEVC_PICTURE_HASH_OFF) << "POC " << info.poc;  // never a missing reference
  }
  EXPECT_EQ(output, expectedOutput(e.frames, setup));
  EXPECT_EQ(d.dispatchedEarly, 0);
  EXPECT_LE(d.mostAtOnce, setup.numFrames);
}

const DecoderSetup kSetups[] = {
    {"one thread", 0, 8, 3},
    {"one picture at a time in a ring of two", 0, 2, 1},
    {"a ring of one", 0, 1, 1},
    {"worker threads", 2, 6, 4},
    {"no reordering delay", 0, 4, 2, 0},
};

struct GopCase {
  const char* name;
  const char* options;
  int frames;
};

TEST(PictureLifecycle, X265GopStructuresDecodeInX265sOrderWithItsLists) {
  const GopCase cases[] = {
      {"P pictures, one reference", "--bframes 0 --ref 1 --keyint 7 --no-scenecut", 16},
      {"B pyramid, four references", "--bframes 4 --b-pyramid --ref 4 --keyint 20 --no-scenecut", 24},
      {"open GOPs", "--bframes 3 --b-pyramid --ref 3 --keyint 8 --min-keyint 8 --open-gop --no-scenecut", 26},
      {"closed GOPs, no pyramid, short POC LSBs",
       "--bframes 5 --no-b-pyramid --ref 5 --keyint 30 --no-scenecut --log2-max-poc-lsb 4", 30},
  };
  for (const GopCase& gop : cases) {
    SCOPED_TRACE(gop.name);
    const Encoded e = encode(gop.options, gop.frames);
    ASSERT_EQ(static_cast<int>(e.frames.size()), gop.frames);
    for (const DecoderSetup& setup : kSetups) {
      SCOPED_TRACE(setup.name);
      expectLikeX265(e, decode(e.units, setup), setup);
    }
  }
}

uint8_t nalType(const std::vector<uint8_t>& unit) { return static_cast<uint8_t>((unit[0] >> 1) & 0x3F); }

std::vector<int32_t> outputPocs(const Decoded& d) {
  std::vector<int32_t> pocs;
  for (const tz7_RecPictureInfo& info : d.output) pocs.push_back(info.poc);
  return pocs;
}

// After an end of sequence every waiting picture is output, and the next
// picture starts a new sequence: an IDR at POC 0, or a CRA whose leading
// pictures cannot be decoded and are skipped.
TEST(PictureLifecycle, EndOfSequenceOutputsEverythingAndTheNextSequenceStartsAfresh) {
  const Encoded first = encode("--bframes 3 --b-pyramid --ref 3 --keyint 40", 11);
  const Encoded second = encode("--bframes 2 --ref 2 --keyint 40", 6);
  const Encoded open = encode("--bframes 3 --ref 3 --keyint 8 --min-keyint 8 --open-gop --no-scenecut", 20);

  std::vector<std::vector<uint8_t>> units = first.units;
  units.push_back({0x48, 0x01});  // end of sequence
  units.insert(units.end(), second.units.begin(), second.units.end());
  units.push_back({0x48, 0x01});
  // The open-GOP stream from its first CRA picture on, after its
  // parameter sets.
  size_t cra = 0;
  while (cra < open.units.size() && nalType(open.units[cra]) != 21) ++cra;
  ASSERT_LT(cra, open.units.size());
  for (const auto& unit : open.units) {
    if (nalType(unit) >= 32 && nalType(unit) <= 34) units.push_back(unit);
  }
  units.insert(units.end(), open.units.begin() + static_cast<ptrdiff_t>(cra), open.units.end());
  units.push_back({0x4A, 0x01});  // end of bitstream

  std::vector<int32_t> expected = displayOrder(first.frames);
  const std::vector<int32_t> next = displayOrder(second.frames);
  expected.insert(expected.end(), next.begin(), next.end());
  // x265 logs its CRA pictures as "i" slices.
  size_t craFrame = 0;
  while (craFrame < open.frames.size() && (open.frames[craFrame].type != 'i' || open.frames[craFrame].poc == 0)) {
    ++craFrame;
  }
  ASSERT_LT(craFrame, open.frames.size());
  std::vector<int32_t> fromCra;
  for (size_t i = craFrame; i < open.frames.size(); ++i) {
    if (open.frames[i].poc >= open.frames[craFrame].poc) fromCra.push_back(open.frames[i].poc);
  }
  std::sort(fromCra.begin(), fromCra.end());
  expected.insert(expected.end(), fromCra.begin(), fromCra.end());

  for (const DecoderSetup& setup : kSetups) {
    if (setup.outputDelay == 0) continue;
    SCOPED_TRACE(setup.name);
    const Decoded d = decode(units, setup);
    EXPECT_EQ(outputPocs(d), expected);
    EXPECT_EQ(std::count_if(d.output.begin(), d.output.end(), [](const auto& i) { return i.end_of_bitstream; }), 1);
  }
}

// Hand-made streams of one 64x64 P picture per slice, decoded without
// waiting for an I slice.
class HandMadeStream : public testing::Test {
 protected:
  void SetUp() override {
    HevcDecSettings s = hevc_test::settingsWithThreads(0);
    s.flags |= DEC_FLAG_NO_WAIT_FOR_I;
    HevcDecCallbacks c = log_.callbacks();
    ASSERT_EQ(hevc_dec_open(&decoder_, &s, &c), HEVC_OK);
    auto recording = makeOwned<RecordingDecoding>(decoder_->objects(), decoder_->tasks, decoder_->objects());
    record_ = recording.get();
    decoder_->decoder->setPictureDecoding(std::move(recording));
  }
  void TearDown() override {
    hevc_dec_close(decoder_);
    EXPECT_EQ(log_.liveBlocks(), 0);
  }
  hevc_error_t put(const std::vector<uint8_t>& unit) {
    const hevc_error_t code = hevc_dec_put_sample(decoder_, log_.makeSample(unit), 0);
    for (const auto& sent : log_.sentSamples()) hevc_dec_release_sample(decoder_, sent.first);
    return code;
  }

  CallbackLog log_;
  MyHevcDecoder* decoder_ = nullptr;
  RecordingDecoding* record_ = nullptr;
  hevc_test::TestStream stream_ = hevc_test::pSliceStream();
};

// A PPS replaced while a picture that uses it is in flight: the picture
// keeps the one it started with.
TEST_F(HandMadeStream, APictureKeepsTheParameterSetsItStartedWith) {
  put(hevc_test::writeVps(stream_.vps));
  put(hevc_test::writeSps(stream_.sps));
  put(hevc_test::writePps(stream_.pps));
  ASSERT_EQ(put(hevc_test::writeSlice(stream_.slice, stream_.sps, stream_.pps)), HEVC_OK);
  hevc_test::PpsSyntax replaced = stream_.pps;
  replaced.init_qp_minus26 = 4;
  put(hevc_test::writePps(replaced));
  hevc_test::SliceSyntax next = stream_.slice;
  next.slice_pic_order_cnt_lsb += 1;
  ASSERT_EQ(put(hevc_test::writeSlice(next, stream_.sps, replaced)), HEVC_OK);
  EXPECT_EQ(hevc_dec_flush(decoder_), HEVC_OK);
  EXPECT_EQ(hevc_dec_process(decoder_, 0), HEVC_OK);
  EXPECT_EQ(record_->initQpAtStart, (std::vector<int>{26, 30}));
  EXPECT_EQ(record_->initQpAtFinish, (std::vector<int>{26, 30}));
  EXPECT_EQ(log_.outputInfo().size(), 2u);
}

// Pictures larger than the pixel cap, or whose per-CTU storage would pass
// what the cap allows, stop the decoder before anything is allocated for
// them.
TEST(PictureCap, OversizedPicturesStopTheDecoderBeforeTheirMemoryIsAsked) {
  struct Size {
    uint64_t width, height;
    hevc_error_t result;
  };
  const Size sizes[] = {
      {65528, 65528, HEVC_ERR_MEMORY},  // 4.3 gigapixels
      {24576, 20000, HEVC_ERR_MEMORY},  // under the cap, but 1.9 million 16x16 CTBs
      {64, 64, HEVC_OK},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    CallbackLog log;
    HevcDecSettings s = hevc_test::settingsWithThreads(0);
    s.flags |= DEC_FLAG_NO_WAIT_FOR_I;
    HevcDecCallbacks c = log.callbacks();
    MyHevcDecoder* decoder = nullptr;
    ASSERT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
    hevc_test::TestStream stream = hevc_test::pSliceStream();
    stream.sps.pic_width_in_luma_samples = size.width;
    stream.sps.pic_height_in_luma_samples = size.height;
    hevc_error_t result = HEVC_OK;
    for (const auto& unit : {hevc_test::writeVps(stream.vps), hevc_test::writeSps(stream.sps),
                             hevc_test::writePps(stream.pps), hevc_test::writeSlice(stream.slice, stream.sps, stream.pps)}) {
      result = hevc_dec_put_sample(decoder, log.makeSample(unit), 0);
    }
    EXPECT_EQ(result, size.result);
    EXPECT_EQ(log.outputPictures().size(), 0u);
    for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
    hevc_dec_close(decoder);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

}  // namespace
}  // namespace wqkhevc
