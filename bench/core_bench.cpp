// Recompresses every JPEG of a folder through the compression core, one at
// a time on one thread, and reports per file and in total: megapixels per
// second, output/input size, luma SSIM against the input, and the peak
// resident memory of the call (above the resident set before it) against
// the memory estimate the engine's probe gives for the photo. Speed is
// given twice: per second of wall time, and per second of the thread's CPU
// time, which stays meaningful on a machine that other work keeps busy.
//
//   core-bench FOLDER [PERCENT]
//
// With PERCENT (1 to 99) every photo is also shrunk to that share of its
// sides, as a resizing optimize does.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "bench/luma.h"
#include "bench/memory_estimate.h"
#include "qzx.h"

namespace fs = std::filesystem;
using kestrova::bench::decode_luma;
using kestrova::bench::luma_ssim;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::optional<double> status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) * 1024.0;
  return std::nullopt;
}

// Starts a new high-water mark of the resident set at its present size.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

constexpr double kMiB = 1024.0 * 1024.0;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: core-bench FOLDER [PERCENT]\n", stderr);
    return 64;
  }
  const int percent = argc == 3 ? std::atoi(argv[2]) : 0;
  if (argc == 3 && (percent < 1 || percent > 99)) {
    std::fputs("core-bench: PERCENT must be 1 to 99\n", stderr);
    return 64;
  }
  std::vector<fs::path> photos;
  for (const auto& entry : fs::directory_iterator(argv[1]))
    if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
  std::sort(photos.begin(), photos.end());
  if (qzx_start() != 0) return 70;

  std::printf("%-48s %6s %6s %7s %7s %6s %6s %7s %7s %6s\n", "file", "MP", "status", "MP/s", "cpuMP/s", "ratio", "SSIM",
              "peakMiB", "estMiB", "/est");
  double total_mp = 0, total_seconds = 0, total_cpu = 0, total_in = 0, total_out = 0, min_ssim = 1, max_ssim = 0;
  double worst_share = 0;
  for (const fs::path& path : photos) {
    const std::vector<std::uint8_t> input = read_file(path);
    const std::optional<double> estimate = kestrova::bench::memory_estimate_bytes(input);
    qzx_info info{};
    if (qzx_info_of(input.data(), input.size(), &info) != 0) info = {};
    const long width = percent ? std::max(1L, static_cast<long>(info.width) * percent / 100) : 0;
    const long height = percent ? std::max(1L, static_cast<long>(info.height) * percent / 100) : 0;

    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    const bool peak_known = reset_peak();
    const std::optional<double> before = status_bytes("VmRSS");
    const double cpu_start = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const int status =
        percent ? qzx_recompress_ex(input.data(), input.size(), width, height, 0, 1, 0, 0, &out, &out_len, &info)
                : qzx_recompress_full(input.data(), input.size(), 1, 0, 0, &out, &out_len, &info);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu_seconds = thread_cpu_seconds() - cpu_start;
    const std::optional<double> peak = status_bytes("VmHWM");
    const double mp = static_cast<double>(info.width) * info.height / 1e6;
    const double above = peak_known && peak && before ? std::max(0.0, *peak - *before) : -1;
    double ssim = -1, ratio = 1;
    if (status == 0) {
      const std::vector<std::uint8_t> output(out, out + out_len);
      if (!percent) ssim = luma_ssim(decode_luma(input), decode_luma(output));
      ratio = static_cast<double>(out_len) / static_cast<double>(input.size());
      total_mp += mp;
      total_seconds += seconds;
      total_cpu += cpu_seconds;
      total_in += static_cast<double>(input.size());
      total_out += static_cast<double>(out_len);
      if (!percent) {
        min_ssim = std::min(min_ssim, ssim);
        max_ssim = std::max(max_ssim, ssim);
      }
    }
    qzx_free(out);
    const double share = above >= 0 && estimate && *estimate > 0 ? above / *estimate : -1;
    if (mp >= 1) worst_share = std::max(worst_share, share);
    std::printf("%-48s %6.2f %6d %7.2f %7.2f %6.3f %6.4f %7.1f %7.1f %6.2f\n", path.filename().c_str(), mp, status,
                seconds > 0 ? mp / seconds : 0.0, cpu_seconds > 0 ? mp / cpu_seconds : 0.0, ratio, ssim, above / kMiB,
                estimate ? *estimate / kMiB : -1.0, share);
  }
  qzx_stop();
  if (total_seconds > 0) {
    std::printf("total: %.2f MP in %.2f s = %.2f MP/s (CPU %.2f s = %.2f MP/s); size %.0f -> %.0f bytes (ratio %.3f)",
                total_mp, total_seconds, total_mp / total_seconds, total_cpu, total_mp / total_cpu, total_in, total_out,
                total_out / total_in);
    if (!percent) std::printf("; SSIM %.4f..%.4f", min_ssim, max_ssim);
    std::printf("\npeak above the resident set before the call, photos of 1 MP and more: at most %.2f of the "
                "estimate\n",
                worst_share);
  }
  return 0;
}
