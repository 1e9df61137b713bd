// Speed and peak memory of HEIC decoding on one thread: each file's primary
// image decoded to YCbCr planes through qzx_heic (open, planes, close; tiles
// decoded on the calling thread) beside libheif with no decoding threads of
// its own (tiles decoded on the calling thread), in the same run. Times are
// the best of several runs in this process; peak memory is measured once per
// decoder in a forked child, as its peak resident size less that of a child
// that only reads the file. The luma planes of both are compared once, and
// libheif is asked for the chroma layout ours decoded, so that it converts
// nothing it need not.
//
//   bench/make-heic-grid build/sample-photos/camera-4000x3000-q92.jpg /tmp/grid.heic
//   build/release/bench/heic-bench /tmp/grid.heic
#include <libheif/heif.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/best_seconds.h"
#include "qzx_heic.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool readFile(const char* path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !out.empty();
}

// The visible luma rows of one decode, for the comparison.
struct Luma {
  int width = 0;
  int height = 0;
  Bytes samples;
};

void keepLuma(Luma* keep, const uint8_t* y, size_t stride, int width, int height) {
  if (keep == nullptr) return;
  keep->width = width;
  keep->height = height;
  keep->samples.clear();
  for (int row = 0; row < height; ++row) keep->samples.insert(keep->samples.end(), y + row * stride, y + row * stride + width);
}

// Our decode; the chroma layout it reports (1 for 4:2:0, 2 for 4:2:2), or -1
// when it fails.
int decodeOurs(const Bytes& file, Luma* keep) {
  qzx_heic_image* image = nullptr;
  if (qzx_heic_open(file.data(), file.size(), &image, nullptr, nullptr) != 0) return -1;
  qzx_heic_planes_t planes;
  const bool ok = qzx_heic_planes(image, uint64_t{1} << 32, &planes) == 0 && planes.bits == 8;
  if (ok) keepLuma(keep, planes.y, planes.luma_stride, planes.width, planes.height);
  const int chroma = ok ? planes.chroma : -1;
  qzx_heic_close(image);
  return chroma;
}

// Asks for the chroma layout the file holds (ours reports it), so that
// libheif converts nothing it need not.
bool decodeLibheif(const Bytes& file, heif_chroma chroma, Luma* keep) {
  heif_context* ctx = heif_context_alloc();
  // 0: grid tiles decoded on the calling thread (1 would start one worker).
  heif_context_set_max_decoding_threads(ctx, 0);
  bool ok = false;
  heif_image_handle* handle = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->ignore_transformations = 1;  // ours hands rotation back without applying it
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_YCbCr, chroma, options).code ==
        heif_error_Ok) {
      int stride = 0;
      const uint8_t* y = heif_image_get_plane_readonly(image, heif_channel_Y, &stride);
      ok = y != nullptr;
      if (ok) {
        keepLuma(keep, y, stride, heif_image_get_width(image, heif_channel_Y),
                 heif_image_get_height(image, heif_channel_Y));
      }
      heif_image_release(image);
    }
    heif_decoding_options_free(options);
    heif_image_handle_release(handle);
  }
  heif_context_free(ctx);
  return ok;
}

enum class Decoder { none, ours, libheif };

// A forked child's peak resident KiB (-1 when it failed) and, from our
// decoder's child, the chroma layout it decoded (its exit status).
struct Peak {
  long kib = -1;
  int chroma = 0;
};

// Runs one decoder in a child that reads the file (none: only reads).
Peak childPeak(const char* path, Decoder decoder, heif_chroma chroma) {
  const pid_t pid = fork();
  if (pid == 0) {
    Bytes file;
    int ours = 0;
    bool ok = readFile(path, file);
    if (ok && decoder == Decoder::ours) ok = (ours = decodeOurs(file, nullptr)) >= 0;
    if (ok && decoder == Decoder::libheif) ok = decodeLibheif(file, chroma, nullptr);
    _exit(ok ? 10 + ours : 1);
  }
  int status = 0;
  rusage usage{};
  Peak peak;
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) >= 10) {
    peak.kib = usage.ru_maxrss;
    peak.chroma = WEXITSTATUS(status) - 10;
  }
  return peak;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Best wall seconds, and the CPU seconds per wall second over all runs
// (about 1 on one thread).
struct Timing {
  double best = 0;
  double cpuPerWall = 0;
};

Timing timed(const std::function<void()>& run) {
  double wall = 0;
  const double cpuStart = cpuSeconds();
  Timing t;
  t.best = bestSeconds([&] {
    const auto start = std::chrono::steady_clock::now();
    run();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  t.cpuPerWall = (cpuSeconds() - cpuStart) / wall;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.heic...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    // Memory first, with this process as small as it gets: the children
    // start from a copy of it, which the reader child's peak takes out.
    malloc_trim(0);
    const Peak base = childPeak(argv[i], Decoder::none, heif_chroma_420);
    const Peak oursPeak = childPeak(argv[i], Decoder::ours, heif_chroma_420);
    const heif_chroma chroma = oursPeak.chroma == 2 ? heif_chroma_422 : heif_chroma_420;
    const Peak heifPeak = childPeak(argv[i], Decoder::libheif, chroma);

    Bytes file;
    Luma ours;
    Luma theirs;
    if (base.kib < 0 || oursPeak.kib < 0 || heifPeak.kib < 0 || !readFile(argv[i], file) ||
        decodeOurs(file, &ours) < 0 || !decodeLibheif(file, chroma, &theirs)) {
      std::printf("%s: a decoder failed (ours %s, libheif %s)\n", argv[i], oursPeak.kib < 0 ? "failed" : "ok",
                  heifPeak.kib < 0 ? "failed" : "ok");
      ++failures;
      continue;
    }
    const double mp = static_cast<double>(ours.width) * ours.height / 1e6;
    std::printf("%s: %dx%d, %.1f MP, %zu bytes\n", argv[i], ours.width, ours.height, mp, file.size());
    if (ours.width != theirs.width || ours.height != theirs.height) {
      std::printf("  luma: libheif's is %dx%d\n", theirs.width, theirs.height);
    } else {
      // libheif passes heif-enc's files through a colour conversion that
      // moves a few samples (the HEIF tests hold ours to dec265 exactly).
      size_t differing = 0;
      int most = 0;
      for (size_t at = 0; at < ours.samples.size(); ++at) {
        const int d = std::abs(ours.samples[at] - theirs.samples[at]);
        differing += d != 0;
        most = std::max(most, d);
      }
      std::printf("  luma against libheif's: %zu samples differ, by at most %d\n", differing, most);
    }

    const Timing our = timed([&] { decodeOurs(file, nullptr); });
    const Timing heif = timed([&] { decodeLibheif(file, chroma, nullptr); });
    std::printf("  ours, one thread:     %7.1f MP/s (%.3f s, %.2f CPU s per s)\n", mp / our.best, our.best,
                our.cpuPerWall);
    std::printf("  libheif, one thread:  %7.1f MP/s (%.3f s, %.2f CPU s per s)\n", mp / heif.best, heif.best,
                heif.cpuPerWall);
    std::printf("  time ratio to libheif: %.2f (target at most 2)\n", our.best / heif.best);

    const double oursMiB = (oursPeak.kib - base.kib) / 1024.0;
    const double heifMiB = (heifPeak.kib - base.kib) / 1024.0;
    std::printf("  peak memory over a child that only reads the file (%.1f MiB): ours %.1f MiB, libheif %.1f MiB\n",
                base.kib / 1024.0, oursMiB, heifMiB);
    std::printf("  memory ratio to libheif: %.2f (target at most 2)\n", oursMiB / heifMiB);
  }
  return failures == 0 ? 0 : 1;
}
