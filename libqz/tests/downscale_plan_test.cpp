// The plans: how each request shrinks each component, the destination
// checks, and when chroma downsampling is safe.
#include "libqz/tests/downscale_test_support.h"

namespace qz::downscale_test {
namespace {

using PlanMaker = int (*)(qztrans*, dct_ds&);

// Runs one planner with the error jump armed, since libjpeg errors leave through t->err.jump and
// need a live frame to land in. The chroma check goes first because it records its verdict in the
// plan that the planner then works on. With op_cds at 0 it is not run, and the plan keeps its
// initial verdict.
int guarded_plan(qztrans* t, dct_ds* plan, PlanMaker make) {
  if (setjmp(t->err.jump)) return detail::kJumped;
  if (t->opts->op_cds == 1 || t->opts->op_cds == 2) qztrans_safe_cds(t, *plan);
  return make(t, *plan);
}

struct Planned {
  int rc = 0;
  dct_ds plan;
};

// Starts from a new plan each time, so nothing carries over between cases. What the planner writes
// into the transcoder, such as error and gfDCTSourceIsIQ, does carry over.
Planned plan_with(Transcoder& tr, PlanMaker make) {
  Planned p;
  p.rc = guarded_plan(&tr.t, &p.plan, make);
  return p;
}

// Side lengths of one component in a plan: target, inverse-DCT plane, M.
struct Sides {
  // The inverse DCT yields a plane of M eighths of the source, and a resize takes it to the
  // target. For 37 per cent of 1000, M is 3, the plane is 375 wide and the target 370.
  long target_w, target_h;
  long idct_w, idct_h;
  int m_h, m_v;
};

void expect_sides(const dct_ds& plan, int c, const Sides& s) {
  SCOPED_TRACE("component " + std::to_string(c));
  EXPECT_EQ(plan.width_pxl[c], s.target_w);
  EXPECT_EQ(plan.height_pxl[c], s.target_h);
  // Index 0 is the first halving stage. Only the dctx2 tests look at later ones.
  EXPECT_EQ(plan.width_pxl_idct[c][0], s.idct_w);
  EXPECT_EQ(plan.height_pxl_idct[c][0], s.idct_h);
  EXPECT_EQ(plan.M_h[c], s.m_h);
  EXPECT_EQ(plan.M_v[c], s.m_v);
}

class Photo420 : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can take a loaded source
  // for granted. Cases looped over inside one test share this transcoder, including its options.
  void SetUp() override { ASSERT_EQ(tr.load(make_jpeg(1000, 800, k420)), 0); }
  Transcoder tr;
};

struct OctaveCase {
  const char* name;
  int percent;  // 0: the size below
  int width, height;
  Sides luma, chroma;
};

TEST_F(Photo420, OctavePlanDecodesAtTheSmallestCoveringScale) {
  // M is the smallest number of eighths that still covers the target: for 370 of 1000, 2/8 gives
  // 250 and 3/8 gives 375. Planes round up, so chroma's 500 * 3 / 8 = 187.5 becomes 188.
  const OctaveCase cases[] = {
      {"half", 50, 0, 0, {500, 400, 500, 400, 4, 4}, {250, 200, 250, 200, 4, 4}},
      {"37 per cent", 37, 0, 0, {370, 296, 375, 300, 3, 3}, {185, 148, 188, 150, 3, 3}},
      // 3 x 8 has no inverse DCT: both become 8, the full plane is resized.
      {"narrow and tall", 0, 370, 720, {370, 720, 1000, 800, 8, 8}, {185, 360, 500, 400, 8, 8}},
      {"a ninth", 11, 0, 0, {110, 88, 125, 100, 1, 1}, {55, 44, 63, 50, 1, 1}},
  };
  for (const OctaveCase& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.percent)
      tr.octave_percent(k.percent);
    else
      tr.octave_size(k.width, k.height);
    const Planned p = plan_with(tr, calc_octv_profile);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.plan.dst_width, k.luma.target_w);
    EXPECT_EQ(p.plan.dst_height, k.luma.target_h);
    expect_sides(p.plan, 0, k.luma);
    expect_sides(p.plan, 1, k.chroma);
    expect_sides(p.plan, 2, k.chroma);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(p.plan.isLT[c], 0);
      // This is 1 even in the half case, where the inverse DCT already lands on the target.
      EXPECT_EQ(p.plan.isNN[c], 1);
      EXPECT_EQ(p.plan.isQ[c], 0) << "the transcoder stage gets dequantised blocks";
      EXPECT_EQ(p.plan.isMultiStage[c], 1);
    }
    EXPECT_EQ(p.plan.h_samp[0], 2);
    EXPECT_EQ(p.plan.v_samp[0], 2);
    EXPECT_EQ(p.plan.h_samp[1], 1);
    EXPECT_EQ(p.plan.v_samp[2], 1);
    EXPECT_EQ(tr.t.gfDCTSourceIsIQ, 1);
  }
}

TEST_F(Photo420, OctavePlanLogsTheScalesItFixes) {
  LogCapture log;
  tr.octave_size(370, 720);
  ASSERT_EQ(plan_with(tr, calc_octv_profile).rc, 0);
  // 370 of 1000 needs 3/8, while 720 of 800 needs 8/8 because 7/8 gives only 700. The log must
  // show the pair before and after the correction.
  EXPECT_TRUE(log.contains("calc_octv_profile() illegal [m_h,m_v] =[3, 8] fix to:"));
  EXPECT_TRUE(log.contains("[8, 8]"));
}

TEST_F(Photo420, TargetsWithinOneBlockKeepChromaHalved) {
  for (int side : {8, 5, 3}) {
    SCOPED_TRACE(side);
    tr.octave_size(side, side);
    const Planned p = plan_with(tr, calc_octv_profile);
    ASSERT_EQ(p.rc, 0);
    // Luma and chroma both fit in one block here, so a ratio of block counts would read as 1:1.
    // The factors must stay 2 and 1 all the same.
    EXPECT_EQ(p.plan.width_in_blocks[0], 1);
    EXPECT_EQ(p.plan.width_in_blocks[1], 1);
    EXPECT_EQ(p.plan.h_samp[0], 2);
    EXPECT_EQ(p.plan.v_samp[0], 2);
    EXPECT_EQ(p.plan.h_samp[1], 1);
  }
}

TEST_F(Photo420, FullSizeRequestKeepsEveryComponent) {
  tr.octave_percent(100);
  const Planned p = plan_with(tr, calc_octv_profile);
  ASSERT_EQ(p.rc, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p.plan.isLT[c], 1);
}

struct DestinationCase {
  const char* name;
  PlanMaker make;
  // A pointer to member lets one loop set and clear the request of whichever resize method the
  // case is about.
  qzopts_resize qzopts::*request;
  qzopts_resize value;
  int error;
  const char* message;
};

TEST_F(Photo420, DestinationsOutsideTheSourceAreRefused) {
  // A side larger than the source gives error 10, and one pixel over is enough. A side of zero
  // gives error 11. Percentages are turned into pixels first, so 150 per cent is reported as a
  // width of 1500.
  const DestinationCase cases[] = {
      {"wider",
       calc_octv_profile,
       &qzopts::octave_resize,
       {1, 1001, 800, 0, 1},
       10,
       "qztrans_calc_octv_profile() Error!!! resize command Failed!!! Illegal destination width:1001 > source "
       "width: 1000"},
      {"taller",
       calc_octv_profile,
       &qzopts::octave_resize,
       {1, 1000, 801, 0, 1},
       10,
       "qztrans_calc_octv_profile() Error!!! resize command Failed!!!. Illegal destination height:801 > source "
       "height: 800"},
      {"wider, pixel method",
       calc_rs_profile,
       &qzopts::pixel_resize,
       {1, 1200, 10, 0, 1},
       10,
       "Error!!! resize command Failed!!! Illegal destination width:1200 > source width: 1000"},
      {"above 100 per cent",
       calc_octv_profile,
       &qzopts::octave_resize,
       {1, 0, 0, 1, 150},
       10,
       "qztrans_calc_octv_profile() Error!!! resize command Failed!!! Illegal destination width:1500 > source "
       "width: 1000"},
      {"no width",
       calc_octv_profile,
       &qzopts::octave_resize,
       {1, 0, 10, 0, 1},
       11,
       "Can't perform resize, one of output image dimensions is less than 1 pixel"},
      {"dctx2, no height",
       calc_as2_profile,
       &qzopts::dctx2_resize,
       {1, 10, 0, 0, 1},
       11,
       "Output resolution is above source resolution"},
  };
  for (const DestinationCase& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    // Error and no_transcode are set anew for each case. The 1 makes a planner that clears the
    // flag too early visible, since a refused destination must leave it alone.
    tr.t.error = 0;
    tr.t.no_transcode = 1;
    tr.opts.*k.request = k.value;
    const Planned p = plan_with(tr, k.make);
    // Cleared so that the next case, which may use another method, runs with a single request.
    tr.opts.*k.request = qzopts_resize{};
    EXPECT_EQ(p.rc, -1);
    EXPECT_EQ(tr.t.error, k.error);
    EXPECT_EQ(tr.t.no_transcode, 1) << "only a valid destination lets the transcoder stage run";
    EXPECT_TRUE(log.contains(k.message));
    EXPECT_TRUE(log.contains(k.make == calc_as2_profile
                                 ? "downscale_dct_dec() -as2 calculating destination dimensions failed!!!"
                                 : "downscale_dct_dec() calculating destination dimensions failed!!!"));
  }
}

TEST(DownscalePlan, OnePercentOfFiftyPixelsIsNothing) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(50, 50, k420)), 0);
  // One per cent of 50 is half a pixel, which truncates to zero and is refused like an explicit
  // zero side.
  tr.octave_percent(1);
  EXPECT_EQ(plan_with(tr, calc_octv_profile).rc, -1);
  EXPECT_EQ(tr.t.error, 11);
}

struct OneStageCase {
  int width, height;
  int rc;
  int m;
};

TEST_F(Photo420, OneStagePlanPicksItsScaleFromTheStrongestShrink) {
  // The larger of the two shrink factors decides: 200x160 shrinks by 5 and gets M 4, 100x200
  // shrinks by 10 and 4 and gets M 2. At 100x700 the factors are 10 and about 1.1, too far apart
  // for one stage, and the plan fails.
  const OneStageCase cases[] = {
      {500, 400, 0, 8},   // factor 2
      {200, 160, 0, 4},   // factor 5
      {120, 90, 0, 2},    // factors above 8 both ways
      {100, 200, 0, 2},   // 10 across, 4 down
      {100, 700, -1, 0},  // 10 across, under 4 down
  };
  for (const OneStageCase& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
    tr.t.error = 0;
    // Brace initialisation rejects narrowing from a plain int, hence the casts.
    tr.opts.one_stage_resize = {1, static_cast<std::uint16_t>(k.width), static_cast<std::uint16_t>(k.height), 0, 1};
    const Planned p = plan_with(tr, calc_as_profile);
    ASSERT_EQ(p.rc, k.rc);
    if (k.rc != 0) {
      EXPECT_EQ(tr.t.error, 12);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(p.plan.M_h[c], k.m);
      EXPECT_EQ(p.plan.M_v[c], k.m);
      EXPECT_EQ(p.plan.isMultiStage[c], 0);
    }
    EXPECT_EQ(p.plan.width_pxl_idct[0][0], 1000 * k.m / 8);
    EXPECT_EQ(p.plan.height_pxl_idct[1][0], 400 * k.m / 8);
  }
}

TEST_F(Photo420, Dctx2PlanHalvesWhileTheTargetIsStillCovered) {
  tr.opts.dctx2_resize = {1, 0, 0, 1, 20};
  const Planned p = plan_with(tr, calc_as2_profile);
  ASSERT_EQ(p.rc, 0);
  // Each stage halves with M 4 for as long as the result covers the target. Luma goes 1000, 500,
  // 250 and stops, because 125 would fall below 200. Chroma goes 500, 250, 125 for a target of
  // 100.
  const long luma_w[] = {500, 250};
  const long luma_h[] = {400, 200};
  const long chroma_w[] = {250, 125};
  const long chroma_h[] = {200, 100};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(p.plan.M_h[c], 4);
    EXPECT_EQ(p.plan.M_v[c], 4);
    ASSERT_EQ(p.plan.num_div_h[c], 2);
    ASSERT_EQ(p.plan.num_div_v[c], 2);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(p.plan.width_pxl_idct[c][s], c == 0 ? luma_w[s] : chroma_w[s]);
      EXPECT_EQ(p.plan.height_pxl_idct[c][s], c == 0 ? luma_h[s] : chroma_h[s]);
    }
  }
  EXPECT_EQ(p.plan.width_pxl[0], 200);
  EXPECT_EQ(p.plan.width_pxl[1], 100);
  EXPECT_EQ(p.plan.height_pxl[2], 80);
}

TEST(DownscalePlan, Dctx2PlanHalvesDownsampledChromaOnceMore) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(1000, 800, k444, Content::kFlatChroma)), 0);
  tr.opts.op_cds = 2;
  tr.opts.dctx2_resize = {1, 0, 0, 1, 50};
  const Planned p = plan_with(tr, calc_as2_profile);
  ASSERT_EQ(p.rc, 0);
  // Luma reaches 500 in one halving. Chroma also starts at 1000 but has a target of 250, so it
  // needs a second one.
  EXPECT_EQ(p.plan.num_div_h[0], 1);
  EXPECT_EQ(p.plan.width_pxl_idct[0][0], 500);
  EXPECT_EQ(p.plan.num_div_h[1], 2);
  EXPECT_EQ(p.plan.width_pxl_idct[1][1], 250);
  EXPECT_EQ(p.plan.width_pxl[1], 250);
  EXPECT_EQ(p.plan.h_samp[0], 2);
  EXPECT_EQ(p.plan.h_samp[1], 1);
}

TEST_F(Photo420, PixelPlanDecodesInFull) {
  tr.opts.pixel_resize = {1, 0, 0, 1, 37};
  const Planned p = plan_with(tr, calc_rs_profile);
  ASSERT_EQ(p.rc, 0);
  // M stays 8 for both components, so the whole reduction from 1000 to 370 is left to the pixel
  // resize.
  expect_sides(p.plan, 0, {370, 296, 1000, 800, 8, 8});
  expect_sides(p.plan, 1, {185, 148, 500, 400, 8, 8});
}

struct LowPassCase {
  int op_lpf, op_fr, percent;
  int luma, chroma;
};

TEST_F(Photo420, LowPassFollowsTheFilterChoiceWhenTheTargetIsSmaller) {
  // At op_lpf 0 the filter is off and at 1 it is on. At 2 it depends on op_fr: 0 filters luma and
  // chroma, 2 filters chroma alone, 1 and 7 filter neither. The last row shows that a plane
  // already at its target size is not filtered even when asked.
  const LowPassCase cases[] = {
      {0, 0, 37, 0, 0}, {1, 1, 37, 1, 1}, {2, 0, 37, 1, 1}, {2, 1, 37, 0, 0},
      {2, 2, 37, 0, 1}, {2, 7, 37, 0, 0}, {1, 1, 50, 0, 0},  // 50 %: the inverse DCT hits the target
  };
  for (const LowPassCase& k : cases) {
    SCOPED_TRACE("op_lpf " + std::to_string(k.op_lpf) + " op_fr " + std::to_string(k.op_fr) + " at " +
                 std::to_string(k.percent));
    tr.opts.op_lpf = k.op_lpf;
    tr.opts.op_fr = k.op_fr;
    tr.octave_percent(k.percent);
    const Planned p = plan_with(tr, calc_octv_profile);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.plan.isLPF[0], k.luma);
    EXPECT_EQ(p.plan.isLPF[1], k.chroma);
  }
  // op_lpf and op_fr are still 1 from the last row of the table, so a new final row would change
  // what is planned here.
  tr.octave_percent(37);
  const Planned p = plan_with(tr, calc_octv_profile);
  // The kept part of a block is truncated: 8 * 370 / 375 is 7.89 and gives 7.
  EXPECT_EQ(p.plan.M_h_LPF[0], 7);  // 370 / 375 of a block
  EXPECT_EQ(p.plan.M_v_LPF[1], 7);  // 148 / 150
}

struct CdsCase {
  const char* name;
  Layout layout;
  Content content;
  int op_cds;
  int safe;
  int k_h, k_v;
  long chroma_w, chroma_h;
  int luma_h_samp, luma_v_samp;
};

TEST(DownscalePlan, NoResizePlanHalvesChromaOnlyWhenItIsSafe) {
  // With op_cds at 2 the verdict is 1 even for 4:2:0, where there is nothing to halve. At 1 it
  // depends on the source: flat 4:4:4 chroma passes, the blocky one does not and keeps its full
  // size. In 4:2:2 only the height is halved, so K is 1 across and 2 down.
  const CdsCase cases[] = {
      {"always, 4:4:4", k444, Content::kSmooth, 2, 1, 2, 2, 500, 400, 2, 2},
      {"always, 4:2:0", k420, Content::kSmooth, 2, 1, 1, 1, 500, 400, 2, 2},
      {"if safe, 4:2:2", k422, Content::kSmooth, 1, 1, 1, 2, 500, 400, 2, 2},
      {"if safe, 4:2:0", k420, Content::kSmooth, 1, 0, 1, 1, 500, 400, 2, 2},
      {"if safe, flat 4:4:4", k444, Content::kFlatChroma, 1, 1, 2, 2, 500, 400, 2, 2},
      {"if safe, busy 4:4:4", k444, Content::kBlockyCr, 1, 0, 1, 1, 1000, 800, 1, 1},
      {"off, 4:4:4", k444, Content::kSmooth, 0, 0, 1, 1, 1000, 800, 1, 1},
  };
  for (const CdsCase& k : cases) {
    SCOPED_TRACE(k.name);
    Transcoder tr;
    ASSERT_EQ(tr.load(make_jpeg(1000, 800, k.layout, k.content)), 0);
    tr.opts.op_cds = k.op_cds;
    const Planned p = plan_with(tr, calc_ds_profile);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.plan.is_safe_cds, k.safe);
    EXPECT_EQ(p.plan.dst_width, 1000);
    EXPECT_EQ(p.plan.dst_height, 800);
    EXPECT_EQ(p.plan.isLT[0], 1);
    for (int c = 1; c < 3; ++c) {
      EXPECT_EQ(p.plan.K_h[c], k.k_h);
      EXPECT_EQ(p.plan.K_v[c], k.k_v);
      // Halving is done by the inverse DCT itself: K 2 means M 4, and 1000 * 4 / 8 = 500 is
      // already the target, so isNN is 0.
      EXPECT_EQ(p.plan.M_h[c], 8 / k.k_h);
      EXPECT_EQ(p.plan.M_v[c], 8 / k.k_v);
      EXPECT_EQ(p.plan.width_pxl[c], k.chroma_w);
      EXPECT_EQ(p.plan.height_pxl[c], k.chroma_h);
      EXPECT_EQ(p.plan.isNN[c], 0);
      EXPECT_EQ(p.plan.h_samp[c], 1);
      EXPECT_EQ(p.plan.v_samp[c], 1);
    }
    EXPECT_EQ(p.plan.h_samp[0], k.luma_h_samp);
    EXPECT_EQ(p.plan.v_samp[0], k.luma_v_samp);
    // A safe downsampling asks the transcoder stage for dequantised blocks.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.plan.isQ[c], k.op_cds && k.safe ? 0 : 1);
    // One flag for the whole transcoder with the opposite sense to the per-component isQ: 1 here
    // goes with 0 there.
    EXPECT_EQ(tr.t.gfDCTSourceIsIQ, k.op_cds && k.safe ? 1 : 0);
  }
}

TEST(DownscalePlan, GreyscaleIsNeverSafeToDownsample) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(64, 64, kGrey)), 0);
  tr.opts.op_cds = 2;
  const Planned p = plan_with(tr, calc_ds_profile);
  ASSERT_EQ(p.rc, 0);
  // There is no chroma to halve, so even op_cds at 2 leaves the component as it is, with quantised
  // blocks.
  EXPECT_EQ(p.plan.is_safe_cds, 0);
  EXPECT_EQ(p.plan.isLT[0], 1);
  EXPECT_EQ(p.plan.isQ[0], 1);
  EXPECT_EQ(p.plan.h_samp[0], 1);
}

TEST(DownscalePlan, OddResizeSwitchHalvesChromaInThePixelDomain) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(1000, 800, k444, Content::kFlatChroma)), 0);
  tr.opts.op_cds = 2;
  tr.opts.resize_switch = 5;
  const Planned p = plan_with(tr, calc_ds_profile);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.plan.M, 5);
  // Luma is 1000 * 5 / 8 = 625 by 800 * 5 / 8 = 500 straight from the inverse DCT. Five eighths
  // can't be halved into a whole number of eighths, so chroma is decoded at 5/8 too and halved
  // afterwards.
  expect_sides(p.plan, 0, {625, 500, 625, 500, 5, 5});
  // 625 / 2 would leave chroma under half of luma: one more sample.
  expect_sides(p.plan, 1, {313, 250, 626, 500, 5, 5});
  EXPECT_EQ(p.plan.isNN[0], 0);
  // Only chroma is still resized after the inverse DCT, from 626 to 313; luma's plane is already
  // its target.
  EXPECT_EQ(p.plan.isNN[1], 1);
  EXPECT_EQ(p.plan.M_h_LPF[1], 2);
  EXPECT_EQ(p.plan.isLT[0], 0);
}

TEST(DownscalePlan, ResizeSwitchBeyondABlockIsRefused) {
  Transcoder tr;
  ASSERT_EQ(tr.load(make_jpeg(64, 64, k420)), 0);
  // A block has 8 samples a side, so 9 eighths is out of range and the plan is refused with error
  // 13.
  tr.opts.resize_switch = 9;
  EXPECT_EQ(plan_with(tr, calc_ds_profile).rc, -1);
  EXPECT_EQ(tr.t.error, 13);
}

}  // namespace
}  // namespace qz::downscale_test
