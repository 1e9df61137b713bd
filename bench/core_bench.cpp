// Recompresses every JPEG of a folder through the compression core, one at
// a time on one thread, and reports per file and in total: megapixels per
// second, output/input size and luma SSIM against the input, and the peak
// resident memory per megapixel of the largest photo.
//
//   core-bench FOLDER
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/luma.h"
#include "qzx.h"

namespace fs = std::filesystem;
using kestrova::bench::decode_luma;
using kestrova::bench::luma_ssim;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: core-bench FOLDER\n", stderr);
    return 64;
  }
  std::vector<fs::path> photos;
  for (const auto& entry : fs::directory_iterator(argv[1]))
    if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
  std::sort(photos.begin(), photos.end());
  if (qzx_start() != 0) return 70;

  std::printf("%-36s %7s %6s %9s %7s %7s\n", "file", "MP", "status", "MP/s", "ratio", "SSIM");
  double total_mp = 0, total_seconds = 0, total_in = 0, total_out = 0, min_ssim = 1, max_ssim = 0;
  double largest_mp = 0;
  for (const fs::path& path : photos) {
    const std::vector<std::uint8_t> input = read_file(path);
    qzx_info info{};
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = qzx_recompress_full(input.data(), input.size(), 1, 0, 0, &out, &out_len, &info);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mp = static_cast<double>(info.width) * info.height / 1e6;
    double ssim = -1, ratio = 1;
    if (status == 0) {
      const std::vector<std::uint8_t> output(out, out + out_len);
      ssim = luma_ssim(decode_luma(input), decode_luma(output));
      ratio = static_cast<double>(out_len) / static_cast<double>(input.size());
      total_mp += mp;
      total_seconds += seconds;
      total_in += static_cast<double>(input.size());
      total_out += static_cast<double>(out_len);
      min_ssim = std::min(min_ssim, ssim);
      max_ssim = std::max(max_ssim, ssim);
      largest_mp = std::max(largest_mp, mp);
    }
    qzx_free(out);
    std::printf("%-36s %7.2f %6d %9.2f %7.3f %7.4f\n", path.filename().c_str(), mp, status,
                seconds > 0 ? mp / seconds : 0.0, ratio, ssim);
  }
  qzx_stop();
  if (total_seconds > 0) {
    std::printf("total: %.2f MP in %.2f s = %.2f MP/s; size %.0f -> %.0f bytes (ratio %.3f); SSIM %.4f..%.4f\n",
                total_mp, total_seconds, total_mp / total_seconds, total_in, total_out, total_out / total_in, min_ssim,
                max_ssim);
    std::printf("peak resident memory %.1f MiB, %.1f MiB per megapixel of the largest photo\n", peak_rss_mib(),
                largest_mp > 0 ? peak_rss_mib() / largest_mp : 0.0);
  }
  return 0;
}
