/*
 * Decodes one tile's HEVC data and passes its picture, cropped, to a canvas writer; a separate
 * entry point reads just the format from a sequence parameter set. For a tile, run() guards
 * decode(), which feeds the data unit by unit while a callback queues finished pictures, and
 * processOutput() checks, crops, writes and releases them. Queued pictures belong to the decoder,
 * so they must be handled before it is closed. Failures are thrown as Error, and damaged_ records
 * whether the data itself was at fault.
 */
#include "heif/tile_decoder.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "heif/errors.h"
#include "heif/heif_log.h"
#include "heif/nal_reader.h"
#include "heif/tile_canvas.h"

namespace xh {
namespace {

// Taken by every decoder callback of the tile decoder for its whole run.
std::mutex callback_mutex;

// The numbering is that of slice_type in H.265; the letter only goes into the log.
const char* picture_type(std::int32_t type) {
  switch (type) {
    case 0: return "B";
    case 1: return "P";
    case 2: return "I";
    default: return "ERR";
  }
}

// H.265 Table 6-1: chroma subsampling of each format.
int sub_width(int format) { return format == 1 || format == 2 ? 2 : 1; }
// 4:2:2 halves the chroma width but not its height, so only format 1 gives 2 here.
int sub_height(int format) { return format == 1 ? 2 : 1; }

// Filled by analyze_sps_cb and read once the decoder is closed, which is why the info is held by
// value. seen stays false if no valid SPS came by.
struct SpsCapture {
  tz7_NalInfo info{};
  bool seen = false;
};

int32_t analyze_sps_cb(void* context, const tz7_MediaSample*, tz7_NalInfo info) {
  std::lock_guard guard(callback_mutex);
  auto* capture = static_cast<SpsCapture*>(context);
  // NAL unit type 33 is the SPS in H.265. One that did not parse is ignored, and a later valid one
  // would replace an earlier one.
  if (info.nal_unit_type == 33 && info.parsed_valid) {
    capture->info = info;
    capture->seen = true;
  }
  return 0;
}

int32_t drop_picture(void*, const tz7_Picture*, tz7_RecPictureInfo) { return 0; }

// The notice of a parameter set the decoder refuses for a feature it does
// not reconstruct (not for a bad value): the one reason a tile may rightly
// yield no picture.
constexpr hevc_error_t kUnsupportedFeature = -957;
// analyze_sps judges by SpsCapture alone, so notices need no reaction there.
int32_t drop_notice(void*, tz7_Notification) { return 0; }

}  // namespace

// Runs the unit through a short-lived decoder that parses headers only, then translates what the
// callback captured. A decoder that cannot be opened throws; data without a valid SPS does not,
// but yields a default SpsFormat that the caller has to recognise.
SpsFormat CZRDecode::analyze_sps(const std::uint8_t* sps, std::size_t length, CLogBase* log) {
  HevcDecSettings settings{};
  settings.size = HEVC_DEC_SETTINGS_SIZE;
  hevc_dec_settings_default(&settings);
  // Set after the defaults are filled in, so that they cannot overwrite it.
  settings.flags |= DEC_FLAG_HEADERS_ONLY;
  settings.mt.disable = 1;
  hevc_dec_settings_check(&settings);

  SpsCapture capture;
  HevcDecCallbacks callbacks{};
  hevc_dec_callbacks_default(&callbacks);
  callbacks.picture_output = &drop_picture;
  callbacks.sample_sent = &analyze_sps_cb;
  callbacks.notify = &drop_notice;
  callbacks.ctx = &capture;
  MyHevcDecoder* decoder = nullptr;
  const hevc_error_t opened = hevc_dec_open(&decoder, &settings, &callbacks);
  if (opened < 0 || opened > 18) {
    // The handle may have been set although opening failed, and the throw below would lose it.
    if (decoder != nullptr) hevc_dec_close(decoder);
    log->log(kLogError, "%s: Failed to open decoder, error = %d\n", "CZRDecode::analyze_sps()", opened);
    throw Error("%s: Failed to open decoder, error = %d", "CZRDecode::analyze_sps()", opened);
  }
  try {
    MemReader reader(sps, length, callbacks);
    // Only the first unit is read, so the SPS has to come first. Empty input gives no sample and
    // leaves the capture unseen.
    if (tz7_MediaSample* sample = reader.getMs(); sample != nullptr) {
      hevc_dec_wait_slot(decoder);
      const hevc_error_t put = hevc_dec_put_sample(decoder, sample, 0);
      // With these two results the decoder has not taken the sample, so it is freed here. Other
      // failures are not raised: they show as an SPS that was never seen.
      if (put == HEVC_WARN_NO_FREE_CONTEXT || put == HEVC_ERR_ARGUMENT) callbacks.sample_free(callbacks.ctx, sample);
      hevc_dec_wait(decoder);
    }
  } catch (...) {
    hevc_dec_close(decoder);
    throw;
  }
  // Closing gives back the sample the sample-sent callback kept.
  hevc_dec_close(decoder);

  SpsFormat format;
  if (!capture.seen) return format;
  const tz7_Sps& s = capture.info.parsed.sps;
  format.format = s.chroma_format_idc;
  format.width = s.width;
  format.height = s.height;
  // The window's offsets are in luma samples here.
  format.cropped_width = std::max(0, s.width - s.conf_win_left - s.conf_win_right);
  // A coded height of 1088 with a bottom offset of 8 gives 1080; offsets larger than the picture
  // give 0 instead of a negative size.
  format.cropped_height = std::max(0, s.height - s.conf_win_top - s.conf_win_bottom);
  // Up to 8 bits fit one byte per sample; 9 and more take two.
  format.luma_bytes = s.bit_depth_luma < 9 ? 1 : 2;
  format.chroma_bytes = s.bit_depth_chroma < 9 ? 1 : 2;
  // Without VUI, or without its flag, the range counts as limited, which is also what H.265
  // infers.
  format.full_range = (s.flags & TZ7_SPS_VUI) != 0 && (s.vui.flags & TZ7_VUI_VIDEO_FULL_RANGE) != 0;
  // The three colour codes are copied only when the stream states them; colour_described tells
  // stated values from defaults.
  if ((s.flags & TZ7_SPS_VUI) != 0 && (s.vui.flags & TZ7_VUI_COLOUR_DESCRIPTION) != 0) {
    format.colour_described = true;
    format.colour_primaries = s.vui.colour_primaries;
    format.transfer_characteristics = s.vui.transfer_characteristics;
    format.matrix_coefficients = s.vui.matrix_coeffs;
  }
  log->log(kLogDetail, "SPS: %dx%d format %d, %d/%d bytes per sample, full range %d\n", format.width, format.height,
           format.format, format.luma_bytes, format.chroma_bytes, format.full_range ? 1 : 0);
  return format;
}

// Opens no decoder yet. The data, log and writer are kept as pointers and must outlive run(). A
// negative length counts as empty, which decode() later reports as a missing picture.
CZRDecode::CZRDecode(const std::uint8_t* data, std::int32_t length, CLogBase* log, CWriterBase* writer,
                     TileExpectation expected)
    : data_(data), length_(length < 0 ? 0 : length), log_(log), writer_(writer), expected_(expected) {
  hevc_dec_callbacks_default(&callbacks_);
  callbacks_.picture_output = &cb_rec_send;
  callbacks_.notify = &cb_notify;
  callbacks_.ctx = this;
}

CZRDecode::~CZRDecode() {
  if (decoder_ != nullptr) hevc_dec_close(decoder_);
}

int32_t CZRDecode::cb_rec_send(void* context, const tz7_Picture* picture, tz7_RecPictureInfo info) {
  std::lock_guard guard(callback_mutex);
  // Only queues the pointer; the picture stays valid until processOutput() releases it. Checking
  // it there also keeps exceptions from being thrown through the decoder's callback.
  static_cast<CZRDecode*>(context)->queue_.emplace_back(picture, info);
  return 0;
}

int32_t CZRDecode::cb_notify(void* context, tz7_Notification notification) {
  std::lock_guard guard(callback_mutex);
  if (notification.kind != TZ7_NOTIFY_MESSAGE) return 0;
  // Remembered for the end of decode(), where it matters only if no picture came out.
  if (notification.u.message.code == kUnsupportedFeature) static_cast<CZRDecode*>(context)->refused_feature_ = true;
  return 0;
}

// 0 passes; a warning is logged and decoding goes on; an error ends the tile.
void CZRDecode::check(const char* call, hevc_error_t code) {
  if (code == HEVC_OK) return;
  if (code > 0) {
    log_->log(kLogWarning, "%s: Warning: Code:%d WarnTxt:{ %s } (%s)\n", "CZRDecode::isErrorCodeOK()", code,
              hevc_error_text(code), call);
    return;
  }
  log_->log(kLogWarning, "%s: Error: Code:%d ErrTxt:{ %s } (%s)\n", "CZRDecode::isErrorCodeOK()", code,
            hevc_error_text(code), call);
  throw Error("errCode=%d", code);
}

// Wraps a failure in a new Error carrying its text. damaged_ is set before the throw and survives
// it, so the cause can still be told apart afterwards.
void CZRDecode::run() {
  const auto start = std::chrono::steady_clock::now();
  try {
    decode();
  } catch (const std::exception& e) {
    log_->log(kLogWarning, "%s: Failed!!! %s\n", "CZRDecode::run()", e.what());
    // Closing the decoder gives back every picture still queued.
    queue_.clear();
    if (decoder_ != nullptr) hevc_dec_close(decoder_);
    decoder_ = nullptr;
    throw Error("%s: Failed!!! %s", "CZRDecode::run()", e.what());
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Adds up whole milliseconds of successful runs only; 1.9 ms counts as 1.
  decode_time_ms_ += static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void CZRDecode::decode() {
  HevcDecSettings settings{};
  settings.size = HEVC_DEC_SETTINGS_SIZE;
  check("hevc_dec_settings_default", hevc_dec_settings_default(&settings));
  check("hevc_dec_settings_check", hevc_dec_settings_check(&settings));
  settings.mt.disable = 1;
  check("hevc_dec_open", hevc_dec_open(&decoder_, &settings, &callbacks_));
  log_->log(kLogDetail, "  poc|t|qp| bytes |  w x h  | strideL | strideCh0 | strideCh1\n\n");

  MemReader reader(data_, static_cast<std::size_t>(length_), callbacks_);
  while (tz7_MediaSample* sample = reader.getMs()) {
    const hevc_error_t put = hevc_dec_put_sample(decoder_, sample, 0);
    // A refused sample stays ours; a tile of one picture never meets a
    // full ring, so it is not given again.
    if (put == HEVC_WARN_NO_FREE_CONTEXT || put == HEVC_ERR_ARGUMENT) callbacks_.sample_free(callbacks_.ctx, sample);
    // Checked only after the sample is freed, because an error throws and would leak it.
    check("hevc_dec_put_sample", put);
    check("hevc_dec_process", hevc_dec_process(decoder_, 0));
    processOutput();
  }
  // A decoder may hold pictures back for output order. Flushing, processing and waiting bring out
  // the rest, which for a tile of one picture may be its only one; the queue is then drained once
  // more before closing, as releasing needs an open decoder.
  check("hevc_dec_flush", hevc_dec_flush(decoder_));
  check("hevc_dec_process", hevc_dec_process(decoder_, 0));
  check("hevc_dec_wait", hevc_dec_wait(decoder_));
  processOutput();
  check("hevc_dec_close", hevc_dec_close(decoder_));
  decoder_ = nullptr;
  if (pictures_ == 0) {
    // Data that yields nothing, an empty tile included, counts as damaged unless the decoder had
    // refused a feature it does not support.
    damaged_ = !refused_feature_;
    throw Error("Picture was not found");
  }
}

void CZRDecode::processOutput() {
  while (!queue_.empty()) {
    const auto [picture, info] = queue_.front();
    queue_.pop_front();
    // Counted before the check, so that a second picture is seen as number 2 and refused.
    ++pictures_;
    try {
      check_picture(*picture, info);
      // Cropped by the conformance window; every offset is in luma samples.
      tz7_Picture cropped = *picture;
      const int left = info.conf_win_left, right = info.conf_win_right;
      const int top = info.conf_win_top, bottom = info.conf_win_bottom;
      if (left > 0 || right > 0 || top > 0 || bottom > 0) {
        const int sw = sub_width(picture->chroma_format), sh = sub_height(picture->chroma_format);
        // Strides are in samples, hence the factor outside the brackets. With top 8, left 2 and a
        // stride of 1024, luma moves by 8 * 1024 + 2 = 8194 samples; in 4:2:0 with a chroma stride
        // of 512, chroma moves by 4 * 512 + 1 = 2049.
        cropped.plane[0] += (static_cast<std::ptrdiff_t>(top) * picture->stride[0] + left) * picture->luma_bytes;
        for (int c = 1; c < 3; ++c)
          cropped.plane[c] +=
              (static_cast<std::ptrdiff_t>(top / sh) * picture->stride[c] + left / sw) * picture->chroma_bytes;
        cropped.width = static_cast<std::uint16_t>(picture->width - left - right);
        cropped.height = static_cast<std::uint16_t>(picture->height - top - bottom);
      }
      // Compared after cropping, since only cropped samples reach the canvas. A 256x256 picture
      // for a 512x512 cell is refused; a larger one passes and is cut by the writer.
      if (cropped.width < expected_.min_width || cropped.height < expected_.min_height)
        throw Error("picture of %dx%d does not cover its cell of %dx%d", cropped.width, cropped.height,
                    expected_.min_width, expected_.min_height);
      writeFrame(cropped);
      log_->log(kLogDetail, "%5d %s\t%2d %7d %4dx%-4d %d %d %d\n", info.poc, picture_type(info.type),
                static_cast<int>(info.qp), info.coded_bytes, cropped.width, cropped.height, cropped.stride[0],
                cropped.stride[1], cropped.stride[2]);
    } catch (...) {
      // The decoder's own pointer is given back, not the local cropped copy. It has already left
      // the queue, so each picture is released once on either path.
      hevc_dec_release_picture(decoder_, picture);
      throw;
    }
    hevc_dec_release_picture(decoder_, picture);
  }
}

// Only a whole, undamaged picture of the canvas's format, the one picture of
// its tile, goes onto the canvas.
void CZRDecode::check_picture(const tz7_Picture& picture, const tz7_RecPictureInfo& info) {
  if (pictures_ > 1) throw Error("a tile holds more than one picture");
  // A negative status: coding tree units concealed or lost, or references
  // missing. Shown, the tile would be a block of made-up samples.
  if (info.status < 0) {
    // Only this check marks the tile as damaged; the refusals below concern pictures that decoded
    // properly but do not fit the canvas. It therefore comes before them.
    damaged_ = true;
    throw Error("damaged picture: %s", hevc_error_text(info.status));
  }
  if (picture.luma_bytes != 1 || picture.chroma_bytes != 1) throw Error("Only 8bit images supported");
  // Compares the decoded picture itself, so a tile whose data brings a different SPS is caught
  // even if its declared format matched.
  if (picture.chroma_format != expected_.format) throw Error("Different tiles are not supported");
  const int left = info.conf_win_left, right = info.conf_win_right;
  const int top = info.conf_win_top, bottom = info.conf_win_bottom;
  const int sw = sub_width(picture.chroma_format), sh = sub_height(picture.chroma_format);
  // The window must leave at least one column and row. Left and top must also fall on whole chroma
  // samples: in 4:2:0 a left offset of 1 would start half a chroma sample in.
  if (left < 0 || right < 0 || top < 0 || bottom < 0 || left + right >= picture.width ||
      top + bottom >= picture.height || left % sw != 0 || top % sh != 0)
    throw Error("conformance window %d %d %d %d outside a picture of %dx%d", left, right, top, bottom, picture.width,
                picture.height);
}

// Expects a picture that passed check_picture, and sends Y, Cb and Cr in that order. It fills the
// writer's current cell and does not move to the next one.
void CZRDecode::writeFrame(const tz7_Picture& picture) {
  for (int c = 0; c < 3; ++c) {
    const int bytes = c == 0 ? picture.luma_bytes : picture.chroma_bytes;
    const int row_bytes = (c == 0 ? picture.width : picture.width / 2) * bytes;
    int rows = picture.height;
    // A 320x240 picture has chroma rows of 160 samples: 120 of them in 4:2:0, 240 in 4:2:2.
    if (c > 0) rows = picture.chroma_format == 2 ? picture.height : picture.chroma_format == 1 ? picture.height / 2 : 0;
    writer_->init_comp(c, row_bytes);
    for (int r = 0; r < rows; ++r)
      writer_->write(picture.plane[c] + static_cast<std::ptrdiff_t>(r) * picture.stride[c] * bytes);
    log_->log(kLogDetail, "%s: comp=%d, compWidth=%d, compHeight=%d\n", "CZRDecode::writeFrame()", c, row_bytes, rows);
  }
}

}  // namespace xh
