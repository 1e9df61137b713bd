// qzx-tool: runs one compression-core call on a file, for tests and for
// trying the core by hand.
//
//   qzx-tool info   IN
//   qzx-tool full   IN OUT
//   qzx-tool ex     IN OUT WIDTH HEIGHT
//   qzx-tool resize IN OUT SCALE
//   qzx-tool yuv    IN OUT          (packed Y, Cb, Cr planes)
//
// Prints the status and the sizes; exits with the core's status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qzx.h"

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const char* path, const std::uint8_t* data, std::size_t len) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(len));
  return static_cast<bool>(out);
}

int usage() {
  std::fputs("usage: qzx-tool info IN | full IN OUT | ex IN OUT W H | resize IN OUT SCALE | yuv IN OUT\n", stderr);
  return 64;
}

void print_info(const qzx_info& info) {
  std::printf("width %u height %u orientation %d marked %d megapixels %.3f\n", info.width, info.height,
              info.orientation, info.already_marked, static_cast<double>(info.megapixels));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string op = argv[1];
  const std::vector<std::uint8_t> input = read_file(argv[2]);
  if (qzx_start() != 0) {
    std::fputs("the core did not start\n", stderr);
    return 70;
  }
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  qzx_info info{};
  int status;
  if (op == "info" && argc == 3) {
    status = qzx_info_of(input.data(), input.size(), &info);
  } else if (op == "full" && argc == 4) {
    status = qzx_recompress_full(input.data(), input.size(), 1, 1, 0, &out, &out_len, &info);
  } else if (op == "ex" && argc == 6) {
    status = qzx_recompress_ex(input.data(), input.size(), std::atol(argv[4]), std::atol(argv[5]), 0, 1, 1, 0, &out,
                               &out_len, &info);
  } else if (op == "resize" && argc == 5) {
    status = qzx_resize(input.data(), input.size(), &out, &out_len, std::strtof(argv[4], nullptr));
  } else if (op == "yuv" && argc == 4) {
    qzx_plane_sizes sizes{};
    status = qzx_yuv_of(input.data(), input.size(), &info, &sizes, &out, &out_len);
    if (status == 0) std::printf("planes %zu %zu %zu\n", sizes.y_len, sizes.cb_len, sizes.cr_len);
  } else {
    qzx_stop();
    return usage();
  }
  std::printf("status %d\n", status);
  if (op != "resize") print_info(info);
  if (status == 0 && out) {
    std::printf("bytes %zu -> %zu\n", input.size(), out_len);
    if (!write_file(argv[3], out, out_len)) status = 74;
  }
  qzx_free(out);
  qzx_stop();
  return status;
}
