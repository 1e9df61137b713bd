// The check the output stage makes on each picture when
// DEC_FLAG_ENABLE_CHECK_PICTURE_HASH is set: the picture against the
// decoded-picture-hash SEI that followed it.
#pragma once

#include "hevc/memory/base_communicator.h"
#include "hevc/sei/sei_list.h"
#include "hevc_dec.h"

namespace wqkhevc {

// Sets info.status to 0 (match), HEVC_PICTURE_HASH_MISMATCH (with a notice
// naming the POC) or HEVC_PICTURE_NO_HASH (no parsed suffix hash SEI among
// `messages`, or one of an unknown hash type). A picture whose status
// already holds an error keeps it.
void checkPictureHash(const SeiContainer& messages, const tz7_Picture& picture, tz7_RecPictureInfo& info,
                      tz7::BaseCommunicator& notices);

}  // namespace wqkhevc
