// Speed of the whole HEVC decoder on one thread: each stream given (Annex B)
// decoded through the decoder's C interface with worker threads off, as the
// tile decoder runs it, from open to close, beside libde265 decoding the same
// stream in the same process on the calling thread (no worker threads
// started), once with its default SSE kernels and once with its scalar ones.
// The pictures of both decoders are compared once, outside the timing.
//
//   bench/make-intra-stream build/sample-photos/camera-4000x3000-q92.jpg /tmp/intra.hevc
//   build/release/bench/decode-bench /tmp/intra.hevc
#include <libde265/de265.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/best_seconds.h"
#include "hevc/tests/bit_writer.h"
#include "hevc_dec.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

// The samples of one plane's visible window, one value per sample.
void appendPlane(std::vector<uint16_t>& out, const uint8_t* plane, size_t rowBytes, int bytesPerSample, int left,
                 int top, int width, int height) {
  // The window is given in samples of this plane, while rowBytes is in bytes.
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = plane + (static_cast<size_t>(top) + y) * rowBytes;
    for (int x = left; x < left + width; ++x) {
      uint16_t value;
      if (bytesPerSample == 1) {
        value = row[x];
      } else {
        // Copied bytewise because the row need not be aligned for 16-bit reads. Samples of one
        // byte are widened to the same type, so the two decoders' pictures compare by value even
        // if they store samples in different widths.
        std::memcpy(&value, row + 2 * x, 2);
      }
      out.push_back(value);
    }
  }
}

// What one decoder run produced.
struct Decoded {
  int pictures = 0;
  double lumaSamples = 0;  // of the visible windows
  bool failed = false;
  // Not owned, and null in the timed runs, so that copying samples adds nothing to their time.
  std::vector<uint16_t>* keep = nullptr;  // the visible samples, when asked for
};

// The callback's context. It lives on the stack of decodeOurs, which closes the decoder before
// returning.
struct OurRun {
  MyHevcDecoder* decoder = nullptr;
  Decoded* decoded = nullptr;

  static int32_t onPicture(void* ctx, const tz7_Picture* p, tz7_RecPictureInfo info) {
    auto& run = *static_cast<OurRun*>(ctx);
    // The window offsets count luma samples: a picture 1088 high with 8 cut at the bottom shows
    // 1080 lines.
    const int width = p->width - info.conf_win_left - info.conf_win_right;
    const int height = p->height - info.conf_win_top - info.conf_win_bottom;
    run.decoded->pictures += 1;
    run.decoded->lumaSamples += static_cast<double>(width) * height;
    // Once set, the failure stays set for the run. A hash mismatch alone does not count here;
    // samples that differ from libde265's show up in the comparison in main.
    run.decoded->failed = run.decoded->failed || (info.status < 0 && info.status != HEVC_PICTURE_HASH_MISMATCH);
    if (run.decoded->keep != nullptr) {
      // Format 1 halves chroma both ways, format 2 only across, and format 0 has no chroma planes.
      // A 4000x3000 picture in format 1 has chroma planes of 2000x1500.
      const int sw = p->chroma_format == 1 || p->chroma_format == 2 ? 2 : 1;
      const int sh = p->chroma_format == 1 ? 2 : 1;
      for (int c = 0; c < (p->chroma_format == 0 ? 1 : 3); ++c) {
        const int bytes = c == 0 ? p->luma_bytes : p->chroma_bytes;
        const int dx = c == 0 ? 1 : sw, dy = c == 0 ? 1 : sh;
        // The stride is in samples here, so it is multiplied by the sample size to give bytes.
        appendPlane(*run.decoded->keep, p->plane[c], static_cast<size_t>(p->stride[c]) * bytes, bytes,
                    info.conf_win_left / dx, info.conf_win_top / dy, width / dx, height / dy);
      }
    }
    // Comes last, since the planes must not be read once the picture has been given back.
    return hevc_dec_release_picture(run.decoder, p);
  }
};

// The stream through our decoder's interface, on this thread, as the tile
// decoder drives it.
Decoded decodeOurs(const Units& units, std::vector<uint16_t>* keep) {
  Decoded decoded;
  decoded.keep = keep;
  HevcDecSettings settings{};
  settings.size = HEVC_DEC_SETTINGS_SIZE;
  hevc_dec_settings_default(&settings);
  hevc_dec_settings_check(&settings);
  // Set after the defaults are filled in, which could otherwise overwrite it.
  settings.mt.disable = 1;
  OurRun run;
  run.decoded = &decoded;
  HevcDecCallbacks callbacks{};
  // The defaults supply the sample_alloc used below; only the picture callback and its context are
  // replaced, so the allocator is handed that same context.
  hevc_dec_callbacks_default(&callbacks);
  callbacks.picture_output = &OurRun::onPicture;
  callbacks.ctx = &run;
  if (hevc_dec_open(&run.decoder, &settings, &callbacks) != HEVC_OK) {
    decoded.failed = true;
    // A failed open may still leave a decoder behind, which has to be closed here because the
    // function returns early.
    if (run.decoder != nullptr) hevc_dec_close(run.decoder);
    return decoded;
  }
  for (const auto& unit : units) {
    tz7_MediaSample* sample = callbacks.sample_alloc(callbacks.ctx, unit.size());
    if (sample == nullptr) {
      decoded.failed = true;
      break;
    }
    std::memcpy(sample->data, unit.data(), unit.size());
    sample->size = unit.size();
    hevc_error_t code;
    // While no context is free, the same sample is offered again after the decoder has worked and
    // a slot has been waited for, so no unit is dropped.
    while ((code = hevc_dec_put_sample(run.decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      hevc_dec_process(run.decoder, 0);
      hevc_dec_wait_slot(run.decoder);
    }
    if (code < 0 || hevc_dec_process(run.decoder, 0) < 0) {
      decoded.failed = true;
      break;
    }
  }
  // Brings out the pictures the decoder still holds, and also runs after a break above. It must
  // come before the close, as the callback still needs the decoder to release each picture.
  if (hevc_dec_flush(run.decoder) < 0 || hevc_dec_process(run.decoder, 0) < 0 || hevc_dec_wait(run.decoder) < 0) {
    decoded.failed = true;
  }
  hevc_dec_close(run.decoder);
  return decoded;
}

// The same stream through libde265 on this thread.
Decoded decodeLibde265(const Units& units, bool scalar, std::vector<uint16_t>* keep) {
  Decoded decoded;
  de265_decoder_context* context = de265_new_decoder();
  // Chosen before any data is pushed, so the whole stream runs on the scalar kernels.
  if (scalar) de265_set_parameter_int(context, DE265_DECODER_PARAM_ACCELERATION_CODE, de265_acceleration_SCALAR);
  for (const auto& unit : units) {
    de265_push_NAL(context, unit.data(), static_cast<int>(unit.size()), 0, nullptr);
  }
  // All units are queued by now, and the flush tells the decoder that no more will come, so it
  // does not hold back the last pictures.
  de265_flush_data(context);
  int more = 1;
  while (more != 0) {
    const de265_error error = de265_decode(context, &more);
    // A full image buffer is no failure: the inner loop takes the finished pictures out, which
    // makes room for the next decode call.
    if (!de265_isOK(error) && error != DE265_ERROR_IMAGE_BUFFER_FULL && error != DE265_ERROR_WAITING_FOR_INPUT_DATA) {
      decoded.failed = true;
      break;
    }
    while (const de265_image* image = de265_get_next_picture(context)) {
      decoded.pictures += 1;
      decoded.lumaSamples += static_cast<double>(de265_get_image_width(image, 0)) * de265_get_image_height(image, 0);
      // The pictures must be fetched even when their samples are not wanted, or the output queue
      // would fill up.
      if (keep == nullptr) continue;
      const int planes = de265_get_chroma_format(image) == de265_chroma_mono ? 1 : 3;
      for (int c = 0; c < planes; ++c) {
        int stride = 0;
        const uint8_t* plane = de265_get_image_plane(image, c, &stride);
        // The stride is already in bytes here, and bits are rounded up to whole bytes: 8 gives 1,
        // 10 gives 2. The window starts at 0, 0 because libde265 hands out planes with the
        // cropping applied.
        appendPlane(*keep, plane, static_cast<size_t>(stride), (de265_get_bits_per_pixel(image, c) + 7) / 8, 0, 0,
                    de265_get_image_width(image, c), de265_get_image_height(image, c));
      }
    }
  }
  de265_free_decoder(context);
  return decoded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STREAM.hevc...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    const Units units = hevc_test::splitAnnexB({std::istreambuf_iterator<char>(f), {}});

    std::vector<uint16_t> ourSamples, theirSamples;
    // These untimed runs keep every visible sample for the comparison.
    const Decoded ours = decodeOurs(units, &ourSamples);
    const Decoded theirs = decodeLibde265(units, false, &theirSamples);
    std::printf("%s: %d pictures, %.1f MP; %s libde265's pictures\n", argv[i], ours.pictures, ours.lumaSamples / 1e6,
                !ours.failed && ourSamples == theirSamples ? "same as" : "NOT the same as");
    // A file without pictures, such as one that cannot be read, leaves two empty sample lists that
    // compare equal, so the picture count is tested as well. The next stream is still tried.
    if (ours.failed || theirs.failed || ours.pictures == 0) {
      std::printf("  %s failed\n", ours.failed || ours.pictures == 0 ? "our decoder" : "libde265");
      continue;
    }
    ourSamples = {};
    theirSamples = {};

    const double mp = ours.lumaSamples / 1e6;
    // Each run opens and closes its own decoder, while the units are already in memory, so reading
    // and splitting the file is not timed.
    const double our = bestSeconds([&] { decodeOurs(units, nullptr); });
    const double de265 = bestSeconds([&] { decodeLibde265(units, false, nullptr); });
    const double de265Scalar = bestSeconds([&] { decodeLibde265(units, true, nullptr); });
    // All three rates use the same megapixels: 12 MP in 0.5 s is 24 MP/s.
    std::printf("  ours, one thread:              %7.1f MP/s (%.3f s)\n", mp / our, our);
    std::printf("  libde265, one thread:          %7.1f MP/s (%.3f s)\n", mp / de265, de265);
    std::printf("  libde265 scalar, one thread:   %7.1f MP/s (%.3f s)\n", mp / de265Scalar, de265Scalar);
    // Above 1 our decoder is the slower one: 0.30 s against 0.20 s gives 1.50.
    std::printf("  time ratio to libde265: %.2f (to its scalar kernels: %.2f; target at most 2)\n", our / de265,
                our / de265Scalar);
  }
  return 0;
}
