#include "libqz/jpeg/error_manager.h"

#include <cstring>

#include "libqz/core_log.h"

extern "C" {
// libjpeg's own message texts, exported by the library.
extern const char* const jpeg_std_message_table[];
}

namespace qz {
namespace {

void output_message(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  qzlib_log_msg(0, "IJG:%s\n", buffer);
}

void emit_message(j_common_ptr cinfo, int level) {
  jpeg_error_mgr* err = cinfo->err;
  // libjpeg-turbo only warns when the data ends early and pads the rest with
  // zeros; a truncated file must never pass as whole, so that is fatal here.
  if (level < 0 && err->msg_code == JWRN_JPEG_EOF) (*err->error_exit)(cinfo);
  if (level < 0) {
    if (err->num_warnings == 0 || err->trace_level >= 3) (*err->output_message)(cinfo);
    err->num_warnings++;
  } else if (err->trace_level >= level) {
    (*err->output_message)(cinfo);
  }
}

void format_message(j_common_ptr cinfo, char* buffer) {
  const jpeg_error_mgr* err = cinfo->err;
  const int code = err->msg_code;
  const char* text = nullptr;
  if (code > 0 && code <= err->last_jpeg_message) {
    text = err->jpeg_message_table[code];
  } else if (err->addon_message_table && code >= err->first_addon_message && code <= err->last_addon_message) {
    text = err->addon_message_table[code - err->first_addon_message];
  }
  if (!text) {
    // Unknown codes are reported through entry 0 with the code as parameter.
    std::snprintf(buffer, JMSG_LENGTH_MAX, err->jpeg_message_table[0], code);
    return;
  }
  if (std::strstr(text, "%s")) {
    std::snprintf(buffer, JMSG_LENGTH_MAX, text, err->msg_parm.s);
  } else {
    const int* p = err->msg_parm.i;
    std::snprintf(buffer, JMSG_LENGTH_MAX, text, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  }
}

void reset_error_mgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

void plain_error_exit(j_common_ptr cinfo) {
  qzlib_log_msg(0, "\nIJG:error_exit\n");
  (*cinfo->err->output_message)(cinfo);
}

}  // namespace

jpeg_error_mgr* qz_jpeg_std_error(jpeg_error_mgr* err) {
  std::memset(err, 0, sizeof *err);
  err->error_exit = plain_error_exit;
  err->emit_message = emit_message;
  err->output_message = output_message;
  err->format_message = format_message;
  err->reset_error_mgr = reset_error_mgr;
  err->jpeg_message_table = jpeg_std_message_table;
  err->last_jpeg_message = static_cast<int>(JMSG_LASTMSGCODE) - 1;
  return err;
}

void my_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  qzlib_log_msg(0, "IJG:my_error_exit()longjmp()");
  // The jump buffer sits right after the error record (qz_error_mgr).
  auto* mgr = reinterpret_cast<qz_error_mgr*>(cinfo->err);
  std::longjmp(mgr->jump, 1);
}

void qz_init_error_mgr(qz_error_mgr& mgr) {
  qz_jpeg_std_error(&mgr.pub);
  mgr.pub.error_exit = my_error_exit;
}

bool qz_jpeg_out_of_memory(const jpeg_error_mgr& err) { return err.msg_code == JERR_OUT_OF_MEMORY; }

}  // namespace qz
