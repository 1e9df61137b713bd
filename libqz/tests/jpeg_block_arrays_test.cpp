// The core's block arrays stand in for libjpeg's own: a decompressor reads
// the same coefficients into them as into libjpeg's arrays (progressive and
// baseline, over 2 MiB and under), and libjpeg's access rules still end a
// wrong access with its error. (Writing a decompressor's arrays through a
// compressor is the recompression itself, which every core test runs.)
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "libqz/jpeg/block_arrays.h"
#include "libqz/jpeg/error_manager.h"
#include "libqz/tests/search_jpeg_harness.h"

namespace qz {
namespace {

using Bytes = std::vector<unsigned char>;

// Every coefficient of every component, in block order, read into libjpeg's
// own arrays or into the core's; empty when libjpeg fails.
std::vector<JCOEF> coefficients(const Bytes& jpeg, std::optional<BlockMemory> memory) {
  struct Run {
    qz_error_mgr err;
    jpeg_decompress_struct cinfo;
  };
  auto* run = new Run;
  std::vector<JCOEF> all;
  qz_init_error_mgr(run->err);
  run->cinfo.err = &run->err.pub;
  if (setjmp(run->err.jump)) {
    jpeg_destroy_decompress(&run->cinfo);
    delete run;
    return {};
  }
  jpeg_create_decompress(&run->cinfo);
  if (memory) qz_take_over_block_arrays(reinterpret_cast<j_common_ptr>(&run->cinfo), *memory);
  jpeg_mem_src(&run->cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&run->cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&run->cinfo);
  for (int c = 0; c < run->cinfo.num_components; ++c) {
    const jpeg_component_info& info = run->cinfo.comp_info[c];
    for (JDIMENSION row = 0; row < info.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*run->cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&run->cinfo),
                                                                  arrays[c], row, 1, FALSE);
      for (JDIMENSION col = 0; col < info.width_in_blocks; ++col)
        all.insert(all.end(), blocks[0][col], blocks[0][col] + DCTSIZE2);
    }
  }
  jpeg_finish_decompress(&run->cinfo);
  jpeg_destroy_decompress(&run->cinfo);
  delete run;
  return all;
}

TEST(BlockArrays, HoldWhatLibjpegsOwnArraysHold) {
  struct Case {
    int width, height, h, v;
    bool progressive;
  };
  for (const Case& c : std::vector<Case>{{64, 48, 2, 2, false}, {1200, 900, 2, 2, true}, {1200, 900, 1, 1, false},
                                         {333, 77, 4, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.h << "x" << c.v);
    search_test::Synthetic recipe{c.width, c.height, 3, 90, c.h, c.v, search_test::textured, c.progressive};
    const Bytes jpeg = search_test::encode(recipe);
    const std::vector<JCOEF> own = coefficients(jpeg, std::nullopt);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(coefficients(jpeg, BlockMemory::fresh_pages), own);
    EXPECT_EQ(coefficients(jpeg, BlockMemory::heap), own);
  }
}

// libjpeg's rules for a block array, through the fresh arrays: the error
// code each wrong access ends with, or 0 for an access that is allowed.
int access_error(BlockMemory memory, JDIMENSION rows, JDIMENSION window, boolean pre_zero, JDIMENSION write_first,
                 JDIMENSION read_row, JDIMENSION read_count, boolean writable) {
  struct Run {
    qz_error_mgr err;
    jpeg_compress_struct cinfo;
  };
  auto* run = new Run;
  qz_init_error_mgr(run->err);
  run->cinfo.err = &run->err.pub;
  int code = 0;
  if (setjmp(run->err.jump)) {
    code = run->err.pub.msg_code;
  } else {
    jpeg_create_compress(&run->cinfo);
    qz_take_over_block_arrays(reinterpret_cast<j_common_ptr>(&run->cinfo), memory);
    auto common = reinterpret_cast<j_common_ptr>(&run->cinfo);
    jvirt_barray_ptr array = (*run->cinfo.mem->request_virt_barray)(common, JPOOL_IMAGE, pre_zero, 4, rows, window);
    (*run->cinfo.mem->realize_virt_arrays)(common);
    if (write_first) {
      JBLOCKARRAY written = (*run->cinfo.mem->access_virt_barray)(common, array, 0, write_first, TRUE);
      written[0][0][0] = 7;
    }
    JBLOCKARRAY read = (*run->cinfo.mem->access_virt_barray)(common, array, read_row, read_count, writable);
    if (read_row == 0 && write_first && read[0][0][0] != 7) code = -1;
  }
  jpeg_destroy_compress(&run->cinfo);
  delete run;
  return code;
}

TEST(BlockArrays, KeepLibjpegsAccessRules) {
  for (BlockMemory m : {BlockMemory::fresh_pages, BlockMemory::heap}) {
    SCOPED_TRACE(m == BlockMemory::heap ? "heap" : "fresh pages");
    EXPECT_EQ(access_error(m, 10, 2, TRUE, 2, 0, 2, FALSE), 0);                        // reads what was written
    EXPECT_EQ(access_error(m, 10, 2, TRUE, 0, 5, 2, FALSE), 0);                        // zeroed rows: read ahead
    EXPECT_EQ(access_error(m, 10, 2, FALSE, 0, 5, 2, FALSE), JERR_BAD_VIRTUAL_ACCESS);  // unzeroed ones: not
    EXPECT_EQ(access_error(m, 10, 2, TRUE, 2, 5, 2, TRUE), JERR_BAD_VIRTUAL_ACCESS);    // writes skip no row
    EXPECT_EQ(access_error(m, 10, 2, TRUE, 2, 9, 2, FALSE), JERR_BAD_VIRTUAL_ACCESS);   // past the last row
    EXPECT_EQ(access_error(m, 10, 2, TRUE, 2, 0, 3, FALSE), JERR_BAD_VIRTUAL_ACCESS);   // wider than the window
    EXPECT_EQ(access_error(m, 100000, 8, TRUE, 8, 99992, 8, FALSE), 0);                 // 51 MB
  }
}

}  // namespace
}  // namespace qz
