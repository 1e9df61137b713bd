// Speed and peak memory of HEIC decoding on one thread: each file's primary
// image decoded to YCbCr planes through qzx_heic (open, planes, close; tiles
// decoded on the calling thread) beside libheif with no decoding threads of
// its own (tiles decoded on the calling thread), in the same run. Times are
// the best of several runs in this process; peak memory is measured once per
// decoder in a forked child, as its peak resident size less that of a child
// that only reads the file. The luma planes of both are compared once.
//
//   bench/make-heic-grid build/sample-photos/camera-4000x3000-q92.jpg /tmp/grid.heic
//   build/release/bench/heic-bench /tmp/grid.heic
#include <libheif/heif.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

bool decodeOurs(const Bytes& file, Luma* keep) {
  qzx_heic_image* image = nullptr;
  if (qzx_heic_open(file.data(), file.size(), &image, nullptr, nullptr) != 0) return false;
  qzx_heic_planes_t planes;
  const bool ok = qzx_heic_planes(image, uint64_t{1} << 32, &planes) == 0 && planes.bits == 8;
  if (ok) keepLuma(keep, planes.y, planes.luma_stride, planes.width, planes.height);
  qzx_heic_close(image);
  return ok;
}

bool decodeLibheif(const Bytes& file, Luma* keep) {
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
    if (heif_decode_image(handle, &image, heif_colorspace_YCbCr, heif_chroma_undefined, options).code ==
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

// Peak resident KiB of a child that reads the file and runs one decoder
// (none: only reads), or -1 when the child fails.
long childPeakKiB(const char* path, Decoder decoder) {
  const pid_t pid = fork();
  if (pid == 0) {
    Bytes file;
    bool ok = readFile(path, file);
    if (ok && decoder == Decoder::ours) ok = decodeOurs(file, nullptr);
    if (ok && decoder == Decoder::libheif) ok = decodeLibheif(file, nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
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
    // Memory first, while this process is still small.
    const long base = childPeakKiB(argv[i], Decoder::none);
    const long oursPeak = childPeakKiB(argv[i], Decoder::ours);
    const long heifPeak = childPeakKiB(argv[i], Decoder::libheif);
    Bytes file;
    Luma ours;
    Luma theirs;
    if (base < 0 || oursPeak < 0 || heifPeak < 0 || !readFile(argv[i], file) || !decodeOurs(file, &ours) ||
        !decodeLibheif(file, &theirs)) {
      std::printf("%s: a decoder failed (ours %s, libheif %s)\n", argv[i], oursPeak < 0 ? "failed" : "ok",
                  heifPeak < 0 ? "failed" : "ok");
      ++failures;
      continue;
    }
    const bool same = ours.width == theirs.width && ours.height == theirs.height && ours.samples == theirs.samples;
    const double mp = static_cast<double>(ours.width) * ours.height / 1e6;
    std::printf("%s: %dx%d, %.1f MP, %zu bytes; luma %s libheif's\n", argv[i], ours.width, ours.height, mp,
                file.size(), same ? "identical to" : "DIFFERS from");
    const Timing our = timed([&] { decodeOurs(file, nullptr); });
    const Timing heif = timed([&] { decodeLibheif(file, nullptr); });
    std::printf("  ours, one thread:     %7.1f MP/s (%.3f s, %.2f CPU s per s)\n", mp / our.best, our.best,
                our.cpuPerWall);
    std::printf("  libheif, one thread:  %7.1f MP/s (%.3f s, %.2f CPU s per s)\n", mp / heif.best, heif.best,
                heif.cpuPerWall);
    std::printf("  time ratio to libheif: %.2f (target at most 2)\n", our.best / heif.best);
    const double oursMiB = (oursPeak - base) / 1024.0;
    const double heifMiB = (heifPeak - base) / 1024.0;
    std::printf("  peak memory over reading the file: ours %.1f MiB, libheif %.1f MiB (a reader alone %.1f MiB)\n",
                oursMiB, heifMiB, base / 1024.0);
    std::printf("  memory ratio to libheif: %.2f (target at most 2)\n", oursMiB / heifMiB);
    if (!same) {
      size_t at = 0;
      while (at < ours.samples.size() && at < theirs.samples.size() && ours.samples[at] == theirs.samples[at]) ++at;
      std::printf("  luma: ours %dx%d, libheif %dx%d, first difference at sample %zu\n", ours.width, ours.height,
                  theirs.width, theirs.height, at);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
