// qztrans_downscale_dct_dec as the decoder stage runs it: what it writes
// into the DCT file, what it leaves in the transcoder and the decompressor,
// and whether the picture survives the trip.
#include "libqz/tests/downscale_test_support.h"

namespace qz::downscale_test {
namespace {

// Floor in dB for a comparison against an area-resized source. The too-small source test lowers it
// to 26, and the photographs have to beat 32.
constexpr double kMinPsnr = 30.0;

// Bytes of a DCT file: its header, and per component a record and blocks.
std::size_t expected_file_bytes(const qztrans& t) {
  // Ten header bytes, then 20 per component and 128 per block, which is 64 coefficients of two
  // bytes. Sides round up to whole blocks, with no padding to a full MCU. A 500x400 picture in
  // 4:2:0 has 63 * 50 luma blocks and 32 * 25 in each chroma component, 4750 together, so 10 + 60
  // + 608000 = 608070 bytes.
  std::size_t bytes = 10;
  for (int c = 0; c < t.hdr.num_components; ++c) {
    const std::size_t blocks = static_cast<std::size_t>((t.hdr.comp[c].width + 7) / 8) *
                               static_cast<std::size_t>((t.hdr.comp[c].height + 7) / 8);
    bytes += 20 + blocks * 128;
  }
  return bytes;
}

// One request and the picture it must give. ask is a plain function pointer, so the lambdas in the
// table can capture nothing and only set fields of the options they are handed. The sampling
// factors are luma's after the run; chroma is expected at 1x1 in every colour case.
struct ResizeCase {
  const char* name;
  int width, height;
  Layout layout;
  void (*ask)(qzopts&);
  int dst_w, dst_h;
  int luma_h_samp, luma_v_samp;
};

const ResizeCase kResizeCases[] = {
    {"octave half, 4:2:0", 1000, 800, k420,
     [](qzopts& o) {
       // The fourth value picks the kind of request: 1 takes the fifth as a percentage, 0 takes
       // the second and third as width and height. Here 50 per cent of 1000x800 gives 500x400.
       o.octave_resize = {1, 0, 0, 1, 50};
     },
     500, 400, 2, 2},
    {"octave 37 %, 4:2:0", 1000, 800, k420,
     [](qzopts& o) {
       o.octave_resize = {1, 0, 0, 1, 37};
     },
     370, 296, 2, 2},
    {"octave 370x720, 4:2:0", 1000, 800, k420,
     [](qzopts& o) {
       o.octave_resize = {1, 370, 720, 0, 1};
     },
     370, 720, 2, 2},
    {"octave 37 %, grey", 1000, 800, kGrey,
     [](qzopts& o) {
       o.octave_resize = {1, 0, 0, 1, 37};
     },
     370, 296, 1, 1},
    {"octave 60 %, 4:2:2", 640, 480, k422,
     [](qzopts& o) {
       o.octave_resize = {1, 0, 0, 1, 60};
     },
     384, 288, 2, 1},
    {"octave 60 %, 4:4:4 downsampled", 640, 480, k444,
     [](qzopts& o) {
       o.octave_resize = {1, 0, 0, 1, 60};
       // With op_cds at 2 the 4:4:4 source comes out as 4:2:0, so luma's factors become 2x2
       // although luma's size follows from the 60 per cent alone.
       o.op_cds = 2;
     },
     384, 288, 2, 2},
    {"octave 37 %, low-passed, bilinear chroma", 1000, 800, k420,
     [](qzopts& o) {
       o.octave_resize = {1, 0, 0, 1, 37};
       o.op_lpf = 1;
       o.op_fr = 2;
     },
     370, 296, 2, 2},
    {"octave 45 %, bilinear", 640, 480, k420,
     [](qzopts& o) {
       o.octave_resize = {1, 0, 0, 1, 45};
       o.op_fr = 0;
     },
     288, 216, 2, 2},
    {"dctx2 20 %", 1000, 800, k420,
     [](qzopts& o) {
       o.dctx2_resize = {1, 0, 0, 1, 20};
     },
     200, 160, 2, 2},
    {"dctx2 30 %, low-passed", 1000, 800, k420,
     [](qzopts& o) {
       o.dctx2_resize = {1, 0, 0, 1, 30};
       o.op_lpf = 1;
     },
     300, 240, 2, 2},
    {"one-stage 100x80", 1000, 800, k420,
     [](qzopts& o) {
       o.one_stage_resize = {1, 100, 80, 0, 1};
     },
     100, 80, 2, 2},
    {"pixel 37 %, low-passed", 1000, 800, k420,
     [](qzopts& o) {
       o.pixel_resize = {1, 0, 0, 1, 37};
       o.op_lpf = 1;
     },
     370, 296, 2, 2},
};

TEST(DownscalePipeline, ResizedPicturesSurviveInTheDctFile) {
  for (const ResizeCase& k : kResizeCases) {
    SCOPED_TRACE(k.name);
    Transcoder tr;
    std::vector<std::uint8_t> jpeg = make_jpeg(k.width, k.height, k.layout);
    // The reference planes are decoded before the JPEG bytes are moved into the transcoder; after
    // that move the vector can't be relied on to hold them.
    const std::vector<Plane> source = decoded_planes(jpeg, k.width, k.height, k.layout.components);
    ASSERT_EQ(tr.load(std::move(jpeg)), 0);
    k.ask(tr.opts);
    ASSERT_EQ(tr.downscale(), 0) << "error " << tr.t.error;

    // Together these say that the blocks are in the DCT file, that they are dequantised, and that
    // the transcoder stage is not to be skipped.
    EXPECT_EQ(tr.t.isUseFIODCT, 1);
    EXPECT_EQ(tr.t.gfDCTSourceIsIQ, 1);
    EXPECT_EQ(tr.t.no_transcode, 0);
    EXPECT_EQ(tr.t.hdr.image_width, k.dst_w);
    EXPECT_EQ(tr.t.hdr.image_height, k.dst_h);
    EXPECT_EQ(tr.t.hdr.color_space, k.layout.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr);

    // The decompressor describes the output for the encoder stage.
    const jpeg_decompress_struct& src = *tr.t.src;
    EXPECT_EQ(src.image_width, static_cast<JDIMENSION>(k.dst_w));
    EXPECT_EQ(src.image_height, static_cast<JDIMENSION>(k.dst_h));
    EXPECT_EQ(src.output_width, static_cast<JDIMENSION>(k.dst_w));
    EXPECT_EQ(src.output_height, static_cast<JDIMENSION>(k.dst_h));
    EXPECT_EQ(src.comp_info[0].h_samp_factor, k.luma_h_samp);
    EXPECT_EQ(src.comp_info[0].v_samp_factor, k.luma_v_samp);
    EXPECT_EQ(src.max_h_samp_factor, k.luma_h_samp);
    for (int c = 1; c < k.layout.components; ++c) {
      EXPECT_EQ(src.comp_info[c].h_samp_factor, 1);
      EXPECT_EQ(src.comp_info[c].v_samp_factor, 1);
      // Adding the factor less one rounds up, so an odd width would keep a chroma sample for its
      // last column. For 370 and a factor of 2 this is 371 / 2 = 185.
      EXPECT_EQ(src.comp_info[c].downsampled_width,
                static_cast<JDIMENSION>((k.dst_w + k.luma_h_samp - 1) / k.luma_h_samp));
      EXPECT_EQ(src.comp_info[c].DCT_scaled_size, DCTSIZE);
    }

    // The expected size comes from the header as the run left it, so a missing or surplus row of
    // blocks shows up here even if the decoded pixels still look right.
    EXPECT_EQ(tr.dct_file_bytes(), expected_file_bytes(tr.t));
    // The argument has to agree with gfDCTSourceIsIQ: these tests pass true where the flag is 1
    // and false where it is 0.
    const std::vector<Plane> result = tr.decode_dct_file(true);
    ASSERT_EQ(result.size(), static_cast<std::size_t>(k.layout.components));
    for (int c = 0; c < k.layout.components; ++c) {
      SCOPED_TRACE("component " + std::to_string(c));
      const Plane& got = result[static_cast<std::size_t>(c)];
      EXPECT_EQ(got.width, tr.t.hdr.comp[c].width);
      EXPECT_EQ(got.height, tr.t.hdr.comp[c].height);
      EXPECT_EQ(tr.t.comps[c].h_samp_factor, src.comp_info[c].h_samp_factor);
      // The reference is shrunk from the source planes to this component's own size, without using
      // the transcoder's result, so a scaling error there can't cancel out.
      const Plane reference = area_resize(source[static_cast<std::size_t>(c)], got.width, got.height);
      EXPECT_GT(psnr(got, reference), kMinPsnr);
      // The quality search gets the plane it would otherwise decode again.
      EXPECT_GT(psnr(tr.kept_plane(c), reference), kMinPsnr);
    }
  }
}

// What the encoder stage does without a quality search in between: a
// compressor copies the decompressor's description, takes the DCT file's
// blocks and the source tables. libjpeg may jump out; the frame holds
// nothing with a destructor.
bool encode_from_dct_file(qztrans* t, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct dst;
  // The compressor shares the transcoder's error manager, so a libjpeg error raised through either
  // object lands in the setjmp below. The pointer is set first because jpeg_create_compress
  // already reports through it, and keeps it while clearing the rest of the struct.
  dst.err = &t->err.pub;
  if (setjmp(t->err.jump)) {
    // When the jump comes, t->dst may hold the address of the local compressor, which would dangle
    // once this function returns.
    t->dst = nullptr;
    jpeg_destroy_compress(&dst);
    return false;
  }
  jpeg_create_compress(&dst);
  // The caller starts with a null buffer, so libjpeg allocates one with malloc. The final address
  // and length are stored during jpeg_finish_compress, and the caller frees the memory.
  jpeg_mem_dest(&dst, out, size);
  // Image size, sampling factors and quantisation tables all come from the decompressor here. The
  // output has the shrunken size only because the downscale rewrote that description, and the
  // loops below read the copied values.
  jpeg_copy_critical_parameters(t->src, &dst);
  auto* arrays = static_cast<jvirt_barray_ptr*>((*dst.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&dst), JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * dst.num_components));
  // libjpeg works out its own maxima in jpeg_write_coefficients, but the arrays must be requested
  // before that call, so they are found by hand.
  int max_h = 1, max_v = 1;
  for (int c = 0; c < dst.num_components; ++c) {
    max_h = std::max(max_h, dst.comp_info[c].h_samp_factor);
    max_v = std::max(max_v, dst.comp_info[c].v_samp_factor);
  }
  for (int c = 0; c < dst.num_components; ++c) {
    const int h = dst.comp_info[c].h_samp_factor;
    const int v = dst.comp_info[c].v_samp_factor;
    // Component width in blocks, rounded up. For a 370-wide 4:2:0 picture, luma gets (740 + 15) /
    // 16 = 47 blocks and chroma (370 + 15) / 16 = 24.
    const long across = (static_cast<long>(dst.image_width) * h + max_h * 8 - 1) / (max_h * 8);
    const long down = (static_cast<long>(dst.image_height) * v + max_v * 8 - 1) / (max_v * 8);
    // Both sides are rounded up to whole MCUs, so luma's 47 blocks become 48. TRUE asks for zeroed
    // memory, which gives padding blocks defined contents, and v block rows can be accessed at a
    // time.
    arrays[c] = (*dst.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&dst), JPOOL_IMAGE, TRUE, static_cast<JDIMENSION>((across + h - 1) / h * h),
        static_cast<JDIMENSION>((down + v - 1) / v * v), static_cast<JDIMENSION>(v));
  }
  // This realises the requested arrays but does not need their contents yet. Filling them any
  // earlier would touch arrays that have no memory.
  jpeg_write_coefficients(&dst, arrays);
  t->dst = &dst;
  const int rc = qztrans_read_dct_file(t, arrays);
  t->dst = nullptr;
  // The blocks are entropy coded here, so they must be in the arrays by now. This runs even after
  // a failed read; the return value then tells the caller to drop the output.
  jpeg_finish_compress(&dst);
  jpeg_destroy_compress(&dst);
  return rc == 0;
}

TEST(DownscalePipeline, EncodedResultsDecodeToTheShrunkPicture) {
  struct Case {
    const char* name;
    Layout layout;
    int width, height;
    qzopts_resize octave;
    int op_cds;
    Content content;
  };
  // The small targets exercise the padding. At 8x6 luma has a single block but its array is
  // rounded up to 2x2; at 22x14 it has 3 blocks across, rounded up to 4. At 371x297 the halved
  // chroma sides are not whole numbers.
  const Case cases[] = {
      {"octave half, 4:2:0", k420, 640, 480, {1, 0, 0, 1, 50}, 0, Content::kSmooth},
      {"octave 37 %, 4:2:0", k420, 1000, 800, {1, 0, 0, 1, 37}, 0, Content::kSmooth},
      {"octave 60 %, 4:2:2", k422, 640, 480, {1, 0, 0, 1, 60}, 0, Content::kSmooth},
      {"octave 45 %, grey", kGrey, 640, 480, {1, 0, 0, 1, 45}, 0, Content::kSmooth},
      {"4:4:4 to 4:2:0", k444, 640, 480, {}, 2, Content::kSmooth},
      {"octave to 8x6", k420, 640, 480, {1, 8, 6, 0, 1}, 0, Content::kChromaRamps},
      {"octave to 22x14", k420, 640, 480, {1, 22, 14, 0, 1}, 0, Content::kChromaRamps},
      {"octave to odd 371x297", k420, 1000, 800, {1, 371, 297, 0, 1}, 0, Content::kSmooth},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Transcoder tr;
    // The compressor writes the source tables into the output, so dequantised blocks would be
    // multiplied by those tables a second time on decoding.
    tr.opts.transcoder_stage = 0;  // blocks stay quantised with the source tables
    tr.opts.octave_resize = k.octave;
    tr.opts.op_cds = k.op_cds;
    std::vector<std::uint8_t> jpeg = make_jpeg(k.width, k.height, k.layout, k.content);
    const std::vector<Plane> source = decoded_planes(jpeg, k.width, k.height, k.layout.components);
    ASSERT_EQ(tr.load(std::move(jpeg)), 0);
    ASSERT_EQ(tr.downscale(), 0) << "error " << tr.t.error;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool encoded = encode_from_dct_file(&tr.t, &out, &size);
    // A failed encode gives an empty range. The copy and the free both come before ASSERT_TRUE,
    // which returns from the test on failure and would otherwise leak the buffer.
    const std::vector<std::uint8_t> result(out, out + (encoded ? size : 0));
    std::free(out);
    ASSERT_TRUE(encoded);
    const int width = tr.t.hdr.image_width;
    const int height = tr.t.hdr.image_height;
    const std::vector<Plane> decoded = decoded_planes(result, width, height, k.layout.components);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(k.layout.components));
    for (int c = 0; c < k.layout.components; ++c) {
      // Chroma is compared at the full picture size here, unlike the tests that read the DCT file
      // and compare at each component's own size.
      EXPECT_GT(
          psnr(decoded[static_cast<std::size_t>(c)], area_resize(source[static_cast<std::size_t>(c)], width, height)),
          kMinPsnr)
          << "component " << c;
    }
  }
}

TEST(DownscalePipeline, DownsamplingA444SourceCopiesLumaAndHalvesChroma) {
  Transcoder tr;
  std::vector<std::uint8_t> jpeg = make_jpeg(1000, 800, k444);
  const std::vector<Plane> source = decoded_planes(jpeg, 1000, 800, 3);
  ASSERT_EQ(tr.load(std::move(jpeg)), 0);
  // No resize is requested, so luma keeps its size and only the two chroma components have to be
  // decoded and halved.
  tr.opts.op_cds = 2;
  ASSERT_EQ(tr.downscale(), 0);
  EXPECT_EQ(tr.t.isUseFIODCT, 1);
  EXPECT_EQ(tr.t.gfDCTSourceIsIQ, 1);
  EXPECT_EQ(tr.t.src->comp_info[0].h_samp_factor, 2);
  EXPECT_EQ(tr.t.src->comp_info[0].v_samp_factor, 2);
  EXPECT_EQ(tr.t.src->comp_info[1].h_samp_factor, 1);
  EXPECT_EQ(tr.t.src->comp_info[2].v_samp_factor, 1);
  EXPECT_EQ(tr.t.src->image_width, 1000u);
  EXPECT_EQ(tr.t.planes[0], nullptr) << "luma was copied, not decoded";
  EXPECT_NE(tr.t.planes[1], nullptr);

  // Luma's blocks are the source's, dequantised for the transcoder stage.
  jpeg_decompress_struct* src = tr.t.src;
  const JQUANT_TBL* table = src->comp_info[0].quant_table;
  JBLOCKARRAY row =
      (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), tr.t.coef_arrays[0], 7, 1, FALSE);
  const std::vector<Plane> result = tr.decode_dct_file(true);
  ASSERT_EQ(result.size(), 3u);
  // Block 3 of block row 7, matching the row fetched above. A 1000-sample row has 125 blocks, so
  // this is block 7 * 125 + 3 = 878.
  const std::int16_t* copied = tr.t.comps[0].coefs + (7 * 125 + 3) * 64;
  // libjpeg keeps both coefficients and table entries in natural order, so the same index fits
  // both and no zigzag mapping is needed.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(copied[k], row[0][3][k] * table->quantval[k]) << "coefficient " << k;

  EXPECT_EQ(result[1].width, 500);
  EXPECT_EQ(result[2].height, 400);
  for (int c = 0; c < 3; ++c) {
    const Plane& got = result[static_cast<std::size_t>(c)];
    EXPECT_GT(psnr(got, area_resize(source[static_cast<std::size_t>(c)], got.width, got.height)), kMinPsnr);
  }
}

TEST(DownscalePipeline, UnchangedComponentsStayInLibjpegsArrays) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(640, 480, k420)), 0);
  // The source is already 4:2:0, so the request changes no component and no file is opened. The
  // flag below is still 1: it follows the request for downsampling, not the presence of a file.
  tr.opts.op_cds = 2;
  ASSERT_EQ(tr.downscale(), 0);
  EXPECT_EQ(tr.t.isUseFIODCT, 0);
  EXPECT_EQ(tr.t.files[kDctIn], nullptr);
  EXPECT_EQ(tr.t.gfDCTSourceIsIQ, 1);
  EXPECT_EQ(tr.t.src->image_width, 640u);
  EXPECT_EQ(tr.t.src->comp_info[0].h_samp_factor, 2);
  EXPECT_EQ(tr.t.src->comp_info[1].h_samp_factor, 1);
  EXPECT_EQ(tr.t.hdr.comp[1].width, 320);
}

TEST(DownscalePipeline, DctFileSwitchCopiesTheSourceBlocksUnchanged) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(200, 120, k420)), 0);
  // This switch alone forces the file although nothing is resized. The blocks stay quantised,
  // which is why they can be compared byte for byte.
  tr.opts.dct_file = 1;
  ASSERT_EQ(tr.downscale(), 0);
  EXPECT_EQ(tr.t.isUseFIODCT, 1);
  EXPECT_EQ(tr.t.gfDCTSourceIsIQ, 0);
  ASSERT_EQ(tr.decode_dct_file(false).size(), 3u);
  jpeg_decompress_struct* src = tr.t.src;
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& info = src->comp_info[c];
    ASSERT_EQ(tr.t.comps[c].width_in_blocks, static_cast<int>(info.width_in_blocks));
    const JDIMENSION last = info.height_in_blocks - 1;
    JBLOCKARRAY row =
        (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), tr.t.coef_arrays[c], last, 1, FALSE);
    // The last block of the last row has the largest offset, so a wrong row length would show
    // here. For luma, 25 by 15 blocks, it is block 14 * 25 + 24 = 374. The width assertion above
    // must hold for this offset to be valid.
    const std::int16_t* copied = tr.t.comps[c].coefs + (last * info.width_in_blocks + info.width_in_blocks - 1) * 64;
    EXPECT_EQ(std::memcmp(copied, row[0][info.width_in_blocks - 1], 128), 0) << "component " << c;
  }
}

TEST(DownscalePipeline, TooSmallSourceIsResizedWithQuantisedBlocks) {
  Transcoder tr;
  std::vector<std::uint8_t> jpeg = make_jpeg(200, 24, k420);
  const std::vector<Plane> source = decoded_planes(jpeg, 200, 24, 3);
  tr.opts.octave_resize = {1, 0, 0, 1, 50};
  ASSERT_EQ(tr.load(std::move(jpeg)), 0);
  // Loading has already ruled the transcoder stage out for this source. Checking it first proves
  // that the downscale is what clears the flag.
  ASSERT_EQ(tr.t.no_transcode, 1);
  ASSERT_EQ(tr.downscale(), 0);
  EXPECT_EQ(tr.t.no_transcode, 0) << "the transcoder stage runs after all";
  EXPECT_EQ(tr.t.gfDCTSourceIsIQ, 0);
  EXPECT_EQ(tr.t.hdr.image_width, 100);
  EXPECT_EQ(tr.t.hdr.image_height, 12);
  const std::vector<Plane> result = tr.decode_dct_file(false);
  ASSERT_EQ(result.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    const Plane& got = result[static_cast<std::size_t>(c)];
    // The limit is 26 dB because these blocks were quantised again with the source tables, which
    // costs more than the dequantised path.
    EXPECT_GT(psnr(got, area_resize(source[static_cast<std::size_t>(c)], got.width, got.height)), kMinPsnr - 4)
        << "component " << c;
  }
}

TEST(DownscalePipeline, WidePlaneResizesThroughImageMagick) {
  Transcoder tr;
  std::vector<std::uint8_t> jpeg = make_jpeg(20000, 16, k420);
  const std::vector<Plane> source = decoded_planes(jpeg, 20000, 16, 3);
  tr.octave_size(19000, 16);  // 19000 needs the full 8/8 decode: a 20000-sample plane
  ASSERT_EQ(tr.load(std::move(jpeg)), 0);
  ASSERT_EQ(tr.downscale(), 0) << "error " << tr.t.error;
  // 16 rows are below the minimum side: the blocks stay quantised.
  ASSERT_EQ(tr.t.gfDCTSourceIsIQ, 0);
  const std::vector<Plane> result = tr.decode_dct_file(false);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].width, 19000);
  EXPECT_GT(psnr(result[0], area_resize(source[0], 19000, 16)), kMinPsnr);
}

TEST(DownscalePipeline, PlanesAndFileFollowTheStagesThatRun) {
  struct Case {
    int transcoder_stage, encoder_stage, lmc;
    bool luma_kept, chroma_kept, file_kept;
    int isQ;  // 1: blocks quantised with the source tables
  };
  // With the transcoder stage off, no plane is kept and the blocks stay quantised. With lmc at 1
  // only luma's plane is kept. The file goes only when both later stages are off.
  const Case cases[] = {
      {1, 1, 2, true, true, true, 0},
      {1, 1, 1, true, false, true, 0},
      {0, 1, 2, false, false, true, 1},
      {0, 0, 2, false, false, false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("stages " + std::to_string(k.transcoder_stage) + std::to_string(k.encoder_stage) + " lmc " +
                 std::to_string(k.lmc));
    Transcoder tr;
    ASSERT_EQ(tr.load(make_jpeg(320, 240, k420)), 0);
    tr.opts.transcoder_stage = k.transcoder_stage;
    tr.opts.encoder_stage = k.encoder_stage;
    tr.opts.lmc = k.lmc;
    tr.octave_percent(50);
    ASSERT_EQ(tr.downscale(), 0);
    EXPECT_EQ(tr.t.planes[0] != nullptr, k.luma_kept);
    EXPECT_EQ(tr.t.planes[1] != nullptr, k.chroma_kept);
    EXPECT_EQ(tr.t.files[kDctIn] != nullptr, k.file_kept);
    EXPECT_EQ(tr.t.gfDCTSourceIsIQ, k.isQ ? 0 : 1);
  }
}

TEST(DownscalePipeline, FailuresLeaveNoFileAndKeepTheFirstErrorNumber) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(320, 240, k420)), 0);
  // 400 is wider than the 320-pixel source. The refusal must come before the decompressor's
  // description is rewritten, so its width is still 320 afterwards.
  tr.octave_size(400, 100);
  EXPECT_EQ(tr.downscale(), -1);
  EXPECT_EQ(tr.t.error, 10);
  EXPECT_EQ(tr.t.files[kDctIn], nullptr);
  EXPECT_EQ(tr.t.src->image_width, 320u);

  // An error number from an earlier stage is already present; the second failure is reported by
  // the return value alone and must not replace it.
  tr.t.error = 5;
  tr.octave_percent(0);
  EXPECT_EQ(tr.downscale(), -1);
  EXPECT_EQ(tr.t.error, 5);
}

TEST(DownscalePipeline, RefusesATranscoderWithoutASource) {
  Transcoder tr;
  EXPECT_EQ(tr.downscale(), -1);
  EXPECT_EQ(tr.t.error, 13);
  EXPECT_EQ(qztrans_downscale_dct_dec(nullptr), -1);
}

// An unset folder, a file that can't be opened and an empty file all give an empty vector, which
// the caller takes as a reason to skip.
std::vector<std::uint8_t> read_photo(const char* name) {
  const char* folder = std::getenv("KESTROVA_SAMPLE_PHOTOS");
  if (!folder) return {};
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  return bytes;
}

TEST(DownscalePhotos, PhotographsSurviveAShrink) {
  struct Case {
    const char* name;
    int percent;
    int op_cds;
  };
  const Case cases[] = {
      {"astronaut-q95-420.jpg", 37, 0}, {"astronaut-q95-progressive.jpg", 50, 0},
      {"camera-q95-grey.jpg", 61, 0},   {"chelsea-q95-444.jpg", 45, 2},
      {"coffee-q95-422.jpg", 70, 0},    {"coffee-q50-420.jpg", 25, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::uint8_t> jpeg = read_photo(k.name);
    // GTEST_SKIP returns from the test body, so the first photo that is absent ends the remaining
    // cases as well.
    if (jpeg.empty()) GTEST_SKIP() << "sample photos not fetched";
    Transcoder tr;
    ASSERT_EQ(tr.load(jpeg), 0);
    // The size has to be read before the downscale, which overwrites these fields with the
    // shrunken one. The bytes were passed to load as a copy because they are decoded again below.
    const int width = static_cast<int>(tr.t.src->image_width);
    const int height = static_cast<int>(tr.t.src->image_height);
    const int components = tr.t.src->num_components;
    const std::vector<Plane> source = decoded_planes(jpeg, width, height, components);
    tr.octave_percent(k.percent);
    tr.opts.op_cds = k.op_cds;
    ASSERT_EQ(tr.downscale(), 0) << "error " << tr.t.error;
    const std::vector<Plane> result = tr.decode_dct_file(true);
    ASSERT_EQ(result.size(), static_cast<std::size_t>(components));
    for (int c = 0; c < components; ++c) {
      const Plane& got = result[static_cast<std::size_t>(c)];
      const double quality = psnr(got, area_resize(source[static_cast<std::size_t>(c)], got.width, got.height));
      EXPECT_GT(quality, 32.0) << "component " << c;
    }
  }
}

}  // namespace
}  // namespace qz::downscale_test
