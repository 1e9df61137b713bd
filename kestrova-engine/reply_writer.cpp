/*
 * Sends reply lines through one locked buffer. A new reply is appended behind any unsent tail, so
 * lines keep their order even after a partial write.
 */
#include "kestrova-engine/reply_writer.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kestrova {

void ReplyWriter::write_reply_line(std::string_view reply) {
  PoisonGuard guard(mutex_);
  if (guard.poisoned()) return;
  pending_.append(reply);
  pending_.push_back('\n');
  flush_locked();
}

void ReplyWriter::flush_output() {
  if (!mutex_.try_lock()) return;
  PoisonGuard guard(mutex_, std::adopt_lock);
  if (guard.poisoned()) return;
  flush_locked();
}

void ReplyWriter::flush_locked() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A would-block keeps the rest for the next flush; a broken channel drops it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    done = pending_.size();
  }
  // With 100 bytes pending, 60 written and then a would-block, the last 40 stay at the front.
  pending_.erase(0, done);
}

}  // namespace kestrova
