/*
 * Sets up the parser around its own copy of the file's bytes, with a negative length taken as
 * empty.
 */
#include "heif/heif_extract.h"

#include "heif/heif_log.h"
#include "heif/tile_canvas.h"

namespace xh {

CHeifExtract::CHeifExtract(const std::uint8_t* data, std::int32_t length, CLogBase* log)
    : data_(data, data + (length < 0 ? 0 : length)), log_(log), length_(length < 0 ? 0 : length) {
  log_->log(kLogDetail, "CHeifExtract() len=%d\n", length_);
}

// Defined here because the unique_ptr in writer_ needs CWriterMem complete to delete it.
CHeifExtract::~CHeifExtract() = default;

}  // namespace xh
