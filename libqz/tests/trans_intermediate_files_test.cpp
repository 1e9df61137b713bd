/*
 * Exercises the hand-over of tables and coefficients between stages by writing a file through one
 * function and reading it back through another on the same transcoder. The harness holds the
 * transcoder and a libjpeg compressor, and the stage field is switched between the write and the
 * read because it decides which slot is searched first. Malformed files are built by hand with raw
 * integer writes, to check that the readers report an error.
 */
#include <gtest/gtest.h>

#include "libqz/marker/crc32.h"
#include "libqz/trans/intermediate_files.h"

namespace qz {
namespace {

// A transcoder with options and an empty destination compressor.
struct Harness {
  qzopts opts;
  qztrans t;
  jpeg_compress_struct dst;

  Harness() {
    qzopts_set_defaults(&opts);
    t.opts = &opts;
    // The error manager must be attached before jpeg_create_compress, which keeps that pointer and
    // reports its own failures through it.
    qz_init_error_mgr(t.err);
    dst.err = &t.err.pub;
    jpeg_create_compress(&dst);
    t.dst = &dst;
  }
  ~Harness() {
    // Frees the file buffers a test left in the slots; the quantisation tables allocated by the
    // readers belong to libjpeg's pools and go with the compressor.
    for (int s = 0; s < kFileSlots; ++s) destroy_and_free_fio(&t, s);
    jpeg_destroy_compress(&dst);
  }
};

TEST(IntermediateFiles, NamesComeFromTheFlags) {
  EXPECT_EQ(fname_from_flags("jpeg_file", 32, 8, 1), "jpeg_file.qnt.out.bin");
  EXPECT_EQ(fname_from_flags("x", 16, 4, 2), "x.dct.inp.txt");
  EXPECT_EQ(fname_flag_to_str(3), nullptr);
}

TEST(IntermediateFiles, ReadingNeedsAnEarlierWriteAndAcceptedFlags) {
  Harness h;
  // The flags here are valid and only the earlier write is absent; each of the next four calls
  // spoils exactly one argument.
  EXPECT_EQ(qz_open_file(&h.t, kKindQnt, kRoleOutput, kFioBinary, kAccessRead), nullptr);
  EXPECT_EQ(qz_open_file(&h.t, 17, kRoleOutput, kFioBinary, kAccessWrite), nullptr);
  EXPECT_EQ(qz_open_file(&h.t, kKindQnt, 5, kFioBinary, kAccessWrite), nullptr);
  EXPECT_EQ(qz_open_file(&h.t, kKindQnt, kRoleOutput, 3, kAccessWrite), nullptr);
  EXPECT_EQ(qz_open_file(&h.t, kKindQnt, kRoleOutput, kFioBinary, 9), nullptr);
}

TEST(IntermediateFiles, TablesTravelFromTheSearchToTheEncoderWithTheirChecksum) {
  Harness h;
  h.t.num_quant_tables = 2;
  std::uint16_t luma[64];
  // Table 1 runs from 300 to 363, above one byte, so a reader that lost the high byte would fail.
  for (int k = 0; k < 64; ++k) {
    h.t.tables[0][k] = 2 + k;
    h.t.tables[1][k] = 300 + k;
    luma[k] = static_cast<std::uint16_t>(2 + k);
  }
  h.t.stage = kStageTranscoder;
  ASSERT_EQ(qztrans_write_qnt_file_trs(&h.t), 0);
  // Outside the transcoder stage the output-role file is tried first, which is the one just
  // written.
  h.t.stage = kStageEncoder;
  std::uint32_t crc = 0;
  ASSERT_EQ(qztrans_read_qnt_file(&h.t, crc), 0);
  EXPECT_EQ(crc, quant_table_checksum(luma));
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(h.dst.quant_tbl_ptrs[0]->quantval[k], 2 + k);
    EXPECT_EQ(h.dst.quant_tbl_ptrs[1]->quantval[k], 300 + k);
  }
  // The same file can be read again from its start.
  ASSERT_EQ(qztrans_read_qnt_file(&h.t, crc), 0);
  EXPECT_EQ(crc, quant_table_checksum(luma));
}

TEST(IntermediateFiles, ATableCountOutsideZeroToFourFailsTheEncoder) {
  Harness h;
  fio* f = qz_open_file(&h.t, kKindQnt, kRoleOutput, kFioBinary, kAccessWrite);
  ASSERT_NE(f, nullptr);
  // The count alone is enough, as the reader must refuse 5 before it looks for table data.
  f->write_i16(5);
  h.t.stage = kStageEncoder;
  std::uint32_t crc = 0;
  EXPECT_EQ(qztrans_read_qnt_file(&h.t, crc), -1);
  EXPECT_EQ(h.t.error, 32795);
}

TEST(IntermediateFiles, CoefficientFileLayoutAndRoundTrip) {
  Harness h;
  jpeg_component_info grey{};
  grey.width_in_blocks = 2;
  grey.height_in_blocks = 2;
  // The harness sets no source decompressor, so the write capacity is computed from these
  // component copies: 3072 + 4 * 128 = 3584 bytes.
  h.t.comp_copies = &grey;
  h.t.num_comp_copies = 1;
  std::vector<std::int16_t> blocks(4 * 64);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::int16_t>(i - 100);

  h.t.hdr.image_width = 16;
  h.t.hdr.image_height = 16;
  h.t.hdr.color_space = JCS_GRAYSCALE;
  h.t.hdr.num_components = 1;
  dctcomp comp;
  comp.width = comp.height = 16;
  comp.width_in_blocks = comp.height_in_blocks = 2;
  fio* f = qz_open_file(&h.t, kKindDct, kRoleInput, kFioBinary, kAccessWrite);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dct_write_header(f, h.t.hdr), 0);
  ASSERT_EQ(dct_write_component(f, comp, 0, 0, 0, blocks.data(), nullptr), 0);
  // The file header is a 2-byte length plus 8 bytes, the component header 2 + 14 + 4, and each
  // block 64 two-byte coefficients.
  EXPECT_EQ(f->get_pos(), 10u + 20u + 4u * 128u);

  h.t.stage = kStageTranscoder;
  ASSERT_EQ(qztrans_read_dct_file_trs(&h.t), 0);
  EXPECT_EQ(h.t.hdr.image_width, 16);
  EXPECT_EQ(h.t.hdr.num_components, 1);
  const dctcomp& back = h.t.comps[0];
  EXPECT_EQ(back.width_in_blocks, 2);
  EXPECT_EQ(std::vector<std::int16_t>(back.coefs, back.coefs + blocks.size()), blocks);
  // The reader allocates both arrays with calloc and the harness does not release them, so the
  // test does.
  std::free(h.t.comps[0].coefs);
  std::free(h.t.comps[0].dequantized);
}

TEST(IntermediateFiles, ADamagedCoefficientFileIsAnErrorNotAnOverread) {
  Harness h;
  jpeg_component_info grey{};
  grey.width_in_blocks = 1;
  grey.height_in_blocks = 1;
  h.t.comp_copies = &grey;
  h.t.num_comp_copies = 1;
  fio* f = qz_open_file(&h.t, kKindDct, kRoleInput, kFioBinary, kAccessWrite);
  ASSERT_NE(f, nullptr);
  dcthdr hdr;
  hdr.num_components = 1;
  dct_write_header(f, hdr);
  f->write_i16(14);
  for (int i = 0; i < 7; ++i) f->write_i16(0);
  // Everything before this point is valid, including table number 0, so the failure comes from
  // comparing the claimed blocks with the bytes left, which are none.
  f->write_i16(30000);  // far more blocks than the file holds
  f->write_i16(30000);
  h.t.stage = kStageTranscoder;
  EXPECT_EQ(qztrans_read_dct_file_trs(&h.t), -1);
  EXPECT_NE(h.t.error, 0);
  std::free(h.t.comps[0].coefs);
  std::free(h.t.comps[0].dequantized);
}

}  // namespace
}  // namespace qz
