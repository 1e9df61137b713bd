// jpeg-ssim A B: prints the luma SSIM of two JPEG files of the same size.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench/luma.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: jpeg-ssim A.jpg B.jpg\n", stderr);
    return 64;
  }
  auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  using namespace kestrova::bench;
  const double ssim = luma_ssim(decode_luma(read(argv[1])), decode_luma(read(argv[2])));
  std::printf("%.4f\n", ssim);
  return ssim < 0 ? 1 : 0;
}
