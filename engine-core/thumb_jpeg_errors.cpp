#include "engine-core/thumb_jpeg_errors.h"

#include <jerror.h>

namespace kestrova {
namespace {

ThumbJpegErrors& errors_of(j_common_ptr cinfo) {
  // ThumbJpegErrors is standard-layout and the manager is its first member.
  return *reinterpret_cast<ThumbJpegErrors*>(cinfo->err);
}

// A scan that needs more data than there is: the file was cut short, whether
// the data simply stops or a marker follows where the scan should go on.
bool is_early_end(int msg_code) { return msg_code == JWRN_JPEG_EOF || msg_code == JWRN_HIT_MARKER; }

void emit_message(j_common_ptr cinfo, int msg_level) {
  if (msg_level >= 0) return;  // trace messages
  if (is_early_end(cinfo->err->msg_code)) abandon_jpeg(cinfo);
  ++cinfo->err->num_warnings;
}

void stay_silent(j_common_ptr) {}

void exit_by_jump(j_common_ptr cinfo) { abandon_jpeg(cinfo); }

}  // namespace

jpeg_error_mgr* use_thumb_jpeg_errors(ThumbJpegErrors& errors) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
  manager->error_exit = &exit_by_jump;
  manager->emit_message = &emit_message;
  manager->output_message = &stay_silent;
  return manager;
}

void abandon_jpeg(j_common_ptr cinfo) { std::longjmp(errors_of(cinfo).resume, 1); }

}  // namespace kestrova
