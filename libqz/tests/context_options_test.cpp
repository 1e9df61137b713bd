/*
 * Pins down the values and return codes that callers of the options, validity and core start-up
 * functions rely on. The option tests begin with the defaults, change a switch or a request, and
 * read back the fields that the call should have set or left alone. The first of them reaches its
 * options through a context, the others use a qzopts of their own. The core test starts and stops
 * the library through calls that take no handle, so it ends with the library stopped.
 */
#include <gtest/gtest.h>

#include "libqz/context/context.h"
#include "libqz/context/validity.h"
#include "qzx.h"

namespace qz {
namespace {

TEST(Options, DefaultsAreSetOnceAndCopiesOwnTheirName) {
  vnlib_context* context = nullptr;
  ASSERT_EQ(qz_trans_init(&context, nullptr), QZ_OK);
  // A reference into the context, so it must not be used after qz_trans_fini.
  qzopts& o = context->opts;
  EXPECT_EQ(o.name, "jpeg_file");
  EXPECT_EQ(o.checkHc, 1);
  EXPECT_EQ(o.laq, 1);
  EXPECT_EQ(o.max_memory, 3000000);
  EXPECT_EQ(o.resize_method, kResizeOctave);
  EXPECT_EQ(o.lmc, 2);
  EXPECT_EQ(o.stp, 2);
  EXPECT_EQ(o.op_abs_min_mqf, -1);
  EXPECT_DOUBLE_EQ(o.YII, 20.0);

  o.laq = 0;
  qzopts_set_defaults(&o);  // already initialised: left alone
  EXPECT_EQ(o.laq, 0);

  qzopts job;
  ASSERT_EQ(qzopts_copy(&job, &o), 0);
  job.name = "other";
  EXPECT_EQ(o.name, "jpeg_file");
  EXPECT_EQ(qzopts_copy(nullptr, &o), -1);
  qz_trans_fini(context);
  EXPECT_EQ(qz_trans_init(nullptr, nullptr), QZ_ERR_INVALID_ARG);
}

TEST(Options, QualityTypesSetTheirSwitches) {
  struct Expect {
    int type;
    int cds;
    int lmc;
    int passes;
  };
  for (const Expect& e : std::vector<Expect>{{0, 0, 2, 1}, {1, 2, 1, 0}, {2, 2, 1, 0}, {3, 0, 3, 1}, {5, 0, 3, 1},
                                             {6, 2, 1, 0}, {8, 2, 1, 0}, {9, 0, 2, 0}}) {
    qzopts o;
    qzopts_set_defaults(&o);
    // Set first so that clearing it shows: types 3 and 5 bring it to 0, the rest must leave it at
    // 1. Type 9 is no valid quality, yet the call returns 0 and lmc keeps its default of 2.
    o.dsq = 1;
    o.op_quality = e.type;
    ASSERT_EQ(qzopts_apply_quality_settings(&o), 0);
    EXPECT_EQ(o.op_cds, e.cds) << e.type;
    EXPECT_EQ(o.lmc, e.lmc) << e.type;
    EXPECT_EQ(o.smoothnessPass, e.passes) << e.type;
    EXPECT_EQ(o.gradientPass, e.passes) << e.type;
    EXPECT_EQ(o.dsq, e.type >= 3 && e.type <= 5 ? 0 : 1) << e.type;
  }
  EXPECT_EQ(qzopts_apply_quality_settings(nullptr), -1);
}

TEST(Options, ResizeRequestsGoToTheSlotOfTheMethod) {
  qzopts o;
  qzopts_set_defaults(&o);
  const qzopts_resize request{1, 800, 600, 0, 1};
  qzopts_set_resize(&o, request);
  EXPECT_EQ(o.resize_set, 1);
  EXPECT_EQ(o.octave_resize.width, 800);
  EXPECT_EQ(o.current_resize.height, 600);
  o.resize_method = 7;  // unknown methods count as the first
  qzopts_set_resize(&o, request);
  EXPECT_EQ(o.dctx2_resize.enable, 1);
  qzopts_set_resize(&o, qzopts_resize{0, 10, 10, 0, 0});  // disabled: remembered only
  EXPECT_EQ(o.current_resize.width, 10);
  EXPECT_EQ(o.octave_resize.width, 800);
}

TEST(Validity, ScalesQualityTypesAndPercentages) {
  // The percentage is cut, not rounded: 0.53f lies just under 0.53 and gives 52, and 0.005f gives
  // 0. Zero and 1.5 are refused with -1, which stays distinct from a real 0.
  EXPECT_EQ(vnlib_float_to_resize_percent(0.53f), 52);
  EXPECT_EQ(vnlib_float_to_resize_percent(0.25f), 25);
  EXPECT_EQ(vnlib_float_to_resize_percent(1.0f), 100);
  EXPECT_EQ(vnlib_float_to_resize_percent(0.005f), 0);
  EXPECT_EQ(vnlib_float_to_resize_percent(0.0f), -1);
  EXPECT_EQ(vnlib_float_to_resize_percent(1.5f), -1);
  EXPECT_TRUE(vnlib_is_valid_quality(8));
  EXPECT_FALSE(vnlib_is_valid_quality(9));
  EXPECT_FALSE(vnlib_is_valid_quality(-1));
  EXPECT_TRUE(vnlib_is_scaled(99));
  EXPECT_FALSE(vnlib_is_scaled(100));
  EXPECT_TRUE(vnlib_is_valid_ops({100, 1, 0}));
  EXPECT_FALSE(vnlib_is_valid_ops({0, 1, 0}));
  EXPECT_FALSE(vnlib_is_valid_ops({50, 1, 9}));
}

TEST(CoreInterface, StartsOnceAndReportsItsVersion) {
  EXPECT_EQ(qzx_start(), QZX_SUCCESS);
  EXPECT_EQ(qzx_start(), QZX_SUCCESS);
  EXPECT_STREQ(qzx_version(), "3.18.32.253404998-YEV");
  qzx_stop();
  qzx_stop();
  // The extra stop must not keep the core from starting again.
  EXPECT_EQ(qzx_start(), QZX_SUCCESS);
  qzx_stop();
  qzx_free(nullptr);
}

}  // namespace
}  // namespace qz
