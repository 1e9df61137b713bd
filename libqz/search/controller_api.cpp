// The four entry points of the quality search. Everything the search throws
// stops here: running out of memory and the ints the measures throw become
// error 2, anything else error 7, and the call answers -1.
#include "libqz/search/controller_api.h"

#include <new>

#include "libqz/core_log.h"
#include "libqz/search/controller.h"

namespace qz {

// Holds the controller by value, so a handle exists only if the controller's constructor
// succeeded, and deleting the handle frees everything the controller owns.
struct ctrl_handle {
  ctrl_handle(const search::CoefficientSource& source, const int tables[4][64], unsigned char* const* planes,
              int gfDCTSourceIsIQ)
      : controller(source, tables, planes, gfDCTSourceIsIQ) {}
  search::Controller controller;
};

namespace {

// Runs `work` and turns whatever it throws into an error number.
template <class Work>
int guarded(const char* what, int* error, Work&& work) {
  // Shared ending of every handler: logs the reason, stores the number if there is a slot, and
  // supplies the -1 that guarded returns.
  auto fail = [&](int number, const char* why) {
    qzlib_log_msg(kLogError, "%s failed: %s\n", what, why);
    if (error) *error = number;
    return -1;
  };
  try {
    // The result of work is passed through as it is, and error is left alone unless something was
    // thrown.
    return work();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler must stand before the general one
    // or it would be reported as error 7.
    return fail(search::kErrorNoMemory, "out of memory");
  } catch (int code) {
    qzlib_log_msg(kLogError, "%s: code %d\n", what, code);
    return fail(search::kErrorNoMemory, "measure failed");
  } catch (const std::exception& e) {
    return fail(search::kErrorOther, e.what());
  } catch (...) {
    return fail(search::kErrorOther, "unknown exception");
  }
}

}  // namespace

ctrl_handle* ctrl_alloc(dctcomp* comps, dcthdr* hdr, int m_num_quant_tables, const int tables[4][64],
                        jpeg_decompress_struct* srcinfo, jvirt_barray_ptr* coefArrays, unsigned char** planes,
                        int isUseFIODCT, int gfDCTSourceIsIQ, int& error) {
  // Stays null if the constructor throws, since the assignment is then never reached and new
  // releases its own storage. That is why the result of guarded can be ignored here: the null
  // handle and error tell the caller.
  ctrl_handle* handle = nullptr;
  guarded("ctrl_alloc", &error, [&] {
    // The values are matched by position, so their order must follow the members of
    // CoefficientSource.
    const search::CoefficientSource source{comps, hdr, m_num_quant_tables, srcinfo, coefArrays, isUseFIODCT != 0};
    handle = new ctrl_handle(source, tables, planes, gfDCTSourceIsIQ);
    return 0;
  });
  return handle;
}

int ctrl_transcode(ctrl_handle* c, int width, int height, int dsq, int ignoredsq, double alpha, double YII,
                   int noHcCheck, int checkHc, int sweepMqf, int laq, int /*unused11*/, int op_smooth_mqf,
                   int op_quality, int laqspl, double op_abs_min_mqf, int secant, int neighbourStep, double smqf,
                   int maxIterations, double toleranceOverride, double targetOverride, int widthInBlocks,
                   int heightInBlocks, int ats, int stc, int stp, int nqm, int lmc, int* error, int /*unused30*/,
                   int resizeAsked, int /*unused32*/, int smoothnessPass, int gradientPass, double& maxMqf,
                   double& /*second*/, int newTables[4][64], int& gfCopySrcToDst, int& gfSkipTranscoding) {
  // Without a handle the answer is -1 and error is not written.
  if (!c) return -1;
  return guarded("ctrl_transcode", error, [&] {
    search::SearchSettings s;
    s.width = width;
    s.height = height;
    s.dsq = dsq;
    s.ignoredsq = ignoredsq;
    s.alpha = alpha;
    s.YII = YII;
    s.noHcCheck = noHcCheck;
    s.checkHc = checkHc;
    s.sweepMqf = sweepMqf;
    s.laq = laq;
    s.op_smooth_mqf = op_smooth_mqf;
    s.op_quality = op_quality;
    s.laqspl = laqspl;
    s.op_abs_min_mqf = op_abs_min_mqf;
    s.secant = secant;
    s.neighbourStep = neighbourStep;
    s.smqf = smqf;
    s.maxIterations = maxIterations;
    s.toleranceOverride = toleranceOverride;
    s.targetOverride = targetOverride;
    s.widthInBlocks = widthInBlocks;
    s.heightInBlocks = heightInBlocks;
    s.ats = ats;
    s.stc = stc;
    s.stp = stp;
    s.nqm = nqm;
    s.lmc = lmc;
    // The controller writes its own failure numbers through this pointer and keeps it after the
    // call, until the next set replaces it.
    s.error = error;
    s.resizeAsked = resizeAsked;
    s.smoothnessPass = smoothnessPass;
    s.gradientPass = gradientPass;
    // Must come before transcode, which builds its score from the options derived here.
    c->controller.set(s);
    // Callers test for -1: any failure below answers exactly that.
    if (c->controller.transcode(maxMqf, newTables, gfCopySrcToDst, gfSkipTranscoding) == 0) return 0;
    // A number the controller has already stored, such as kErrorHighlyCompressed, is kept; only a
    // slot still at 0 is filled, so that -1 does not come with an error of 0.
    if (error && *error == 0) *error = search::kErrorOther;
    return -1;
  });
}

int ctrl_get_original_yuv(ctrl_handle* c, unsigned char* planes[3], int sizes[3], int& error) {
  if (!c || !planes || !sizes) return -1;
  // The planes handed out belong to the controller. They become invalid at ctrl_free, and a later
  // ctrl_transcode may release them too.
  return guarded("ctrl_get_original_yuv", &error, [&] { return c->controller.getOriginalYuv(planes, sizes); });
}

int ctrl_free(ctrl_handle* c) {
  // A null handle is answered with -1 instead of being treated as a successful free.
  if (!c) return -1;
  delete c;
  return 0;
}

}  // namespace qz
