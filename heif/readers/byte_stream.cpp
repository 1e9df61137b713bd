/*
 * Keeps position_ at or below length_ by testing each target before moving.
 */
#include "heif/readers/byte_stream.h"

#include "heif/errors.h"

namespace xh {

int CByteStream::seek(std::int64_t offset, int whence) {
  std::uint64_t target = 0;
  if (whence == 0) {
    target = static_cast<std::uint64_t>(offset);
    // A target equal to length_ passes and leaves nothing to read.
    if (target > length_) raise_zr_error(kSeekPastEnd, "Cannot seek beyond buffer size");
  } else if (whence == 1) {
    // A negative result wraps to a huge unsigned value and fails the test.
    target = position_ + static_cast<std::uint64_t>(offset);
    if (target > length_) raise_zr_error(kSeekRelativePastEnd, "Cannot seek beyond buffer size");
  } else {
    return -1;
  }
  position_ = target;
  return 0;
}

const std::uint8_t* CByteStream::read(std::uint64_t n) {
  // The subtraction cannot wrap, whereas position_ + n could.
  if (n > length_ - position_) raise_zr_error(kReadPastEnd, "Cannot read beyond buffer size");
  // Points into the caller's buffer, so it is valid only while that lives.
  const std::uint8_t* at = data_ + position_;
  position_ += n;
  return at;
}

}  // namespace xh
