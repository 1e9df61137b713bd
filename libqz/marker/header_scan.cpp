/*
 * Walks the marker segments of a JPEG held in memory and stops at the start of the first scan.
 * qz_read_JPG_header checks the two SOI bytes, then loops: next_marker finds a code and one
 * handler consumes that segment. All handlers share one Reader, whose position moves only forward
 * and whose state keeps the first failure. A failure left in that state is picked up after the
 * following next_marker call; the frame and table handlers can also return one, which ends the
 * scan at once.
 */
#include "libqz/marker/header_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "libqz/core_log.h"
#include "libqz/marker/crc32.h"

namespace qz {
namespace {

// Zigzag order of an n x n block, as positions in an 8-wide block.
std::array<int, 64> zigzag(int n) {
  // Entries past n * n stay 0. The row step is 8 for every n, so n = 2 gives 0, 1, 8, 9, the top
  // left corner of an 8x8 block.
  std::array<int, 64> order{};
  int k = 0;
  for (int s = 0; s <= 2 * (n - 1); ++s) {
    const int lo = std::max(0, s - n + 1);
    const int hi = std::min(s, n - 1);
    if (s % 2 == 0) {
      for (int r = hi; r >= lo; --r) order[k++] = r * 8 + (s - r);
    } else {
      for (int r = lo; r <= hi; ++r) order[k++] = r * 8 + (s - r);
    }
  }
  return order;
}

// Reads a buffer front to back; a read past the end sets the scan state.
struct Reader {
  const unsigned char* data;
  std::size_t len;
  std::size_t pos = 0;
  int state = 0;

  // pos never passes len, so the subtraction cannot wrap, whereas pos + n could overflow for a
  // huge n.
  bool has(std::size_t n) const { return len - pos >= n; }
  int byte() {
    if (!has(1)) {
      truncated();
      return 0;
    }
    return data[pos++];
  }
  unsigned be16() {
    const unsigned hi = static_cast<unsigned>(byte());
    return (hi << 8) | static_cast<unsigned>(byte());
  }
  void skip(std::size_t n) {
    if (!has(n)) {
      pos = len;
      truncated();
      return;
    }
    pos += n;
  }
  void truncated() {
    if (state == 0) qzlib_log_msg(kLogError, "Premature EOF in JPEG file");
    if (state == 0) state = kScanTruncated;
  }
};

// The next marker code: garbage up to a 0xFF, then any run of fill bytes.
int next_marker(Reader& in) {
  std::size_t garbage = 0;
  while (in.has(1) && in.data[in.pos] != 0xFF) {
    ++in.pos;
    ++garbage;
  }
  if (garbage > 0) qzlib_log_msg(kLogWarning, "Warning: garbage data found in JPEG file");
  // The first byte read is the 0xFF itself, so FF FF DB yields 0xDB. At the end of the data byte()
  // returns 0 and sets the state, so the caller must look at the state before it uses the code.
  int code = 0xFF;
  while (code == 0xFF && in.state == 0) code = in.byte();
  return code;
}

int process_SOFn(Reader& in, long& width, long& height) {
  const unsigned length = in.be16();
  const int precision = in.byte();
  const unsigned h = in.be16();
  const unsigned w = in.be16();
  const int components = in.byte();
  if (in.state != 0) return 0;
  width = w;
  height = h;
  qzlib_log_msg(kLogDebug, "JPEG image is %uw * %uh, %d color components, %d bits per sample", w, h, components,
                precision);
  // Length, precision, height, width and component count take 8 bytes, and each component adds
  // three: 17 for three components.
  if (length != 8u + 3u * static_cast<unsigned>(components)) {
    qzlib_log_msg(kLogError, "Bogus SOF marker length");
    return kScanNotJpeg;
  }
  in.skip(3u * static_cast<unsigned>(components));
  return 0;
}

void process_COM(Reader& in, char* buf, std::size_t buf_len) {
  const unsigned length = in.be16();
  if (in.state != 0) return;
  if (length < 2 || length > kCommentBufferBytes) {
    qzlib_log_msg(kLogError, "Erroneous JPEG marker length");
    in.state = kScanBadLength;
    return;
  }
  std::size_t n = length - 2;
  if (!in.has(n)) {
    in.skip(n);
    return;
  }
  // The last byte of the buffer stays zero, so the text is always terminated.
  std::memcpy(buf, in.data + in.pos, std::min(n, buf_len - 1));
  in.pos += n;
}

void skip_segment(Reader& in) {
  const unsigned length = in.be16();
  if (in.state != 0) return;
  if (length < 2) {
    qzlib_log_msg(kLogError, "Erroneous JPEG marker length");
    in.state = kScanBadLength;
    return;
  }
  // A length of 2 is an empty segment; anything lower was refused above, because the unsigned
  // subtraction would wrap.
  in.skip(length - 2);
}

int process_DQT(Reader& in, unsigned long& crc) {
  std::uint16_t tables[4][64];
  const unsigned length = in.be16();
  if (in.state != 0) return kScanBadTables;
  long remaining = static_cast<long>(length) - 2;
  int last_slot = -1;
  while (remaining > 0) {
    if (!in.has(1)) return kScanBadTables;
    const int pq_tq = in.byte();
    const int slot = pq_tq & 0x0F;
    const bool wide = (pq_tq >> 4) != 0;
    if (slot > 3) return kScanBadTables;
    remaining -= 1;
    // The table size follows from what is left of the segment. A length of 19 leaves 16 after the
    // slot byte, hence a 4x4 table; a length of 132 leaves 129, enough for a full 8-bit table,
    // another slot byte and a second table.
    const long count = std::min<long>(wide ? remaining / 2 : remaining, 64);
    const std::size_t bytes = static_cast<std::size_t>(count) * (wide ? 2 : 1);
    if (!in.has(bytes)) return kScanBadTables;
    const int* order = dqt_natural_order(static_cast<int>(count));
    std::fill(std::begin(tables[slot]), std::end(tables[slot]), std::uint16_t{1});
    for (long k = 0; k < count; ++k)
      tables[slot][order[k]] = static_cast<std::uint16_t>(wide ? in.be16() : in.byte());
    remaining -= static_cast<long>(bytes);
    last_slot = slot;
    if (count == 0) break;  // nothing more can be read from this segment
  }
  // Only the last table of the segment counts: one holding table 0 and then table 1 leaves crc as
  // it was.
  if (last_slot == 0) crc = quant_table_checksum(tables[0]);
  return 0;
}

}  // namespace

const int* dqt_natural_order(int count) {
  // Built once, on the first call, and kept until the program ends, so the returned pointers stay
  // valid.
  static const auto kOrders = [] {
    std::array<std::array<int, 64>, 9> orders{};
    for (int n = 2; n <= 8; ++n) orders[n] = zigzag(n);
    return orders;
  }();
  for (int n = 2; n <= 7; ++n)
    if (count == n * n) return kOrders[n].data();
  return kOrders[8].data();
}

int qz_read_JPG_header(const unsigned char* data, std::size_t len, char* buf, std::size_t buf_len,
                       long& width, long& height, unsigned long& crc) {
  crc = 0;
  width = 0;
  height = 0;
  if (buf && buf_len > 0) std::memset(buf, 0, buf_len);
  if (!data || len < 2 || data[0] != 0xFF || data[1] != 0xD8) {
    qzlib_log_msg(kLogError, "Not a JPEG file");
    qzlib_log_msg(kLogError, "Expected SOI marker first");
    return kScanNotJpeg;
  }
  Reader in{data, len, 2};
  char spare[2];
  // With a length of 1, process_COM copies min(n, 0) bytes, so spare is never written or read.
  if (!buf || buf_len == 0) {
    buf = spare;
    buf_len = 1;
  }
  for (;;) {
    const int marker = next_marker(in);
    if (in.state != 0) {
      qzlib_log_msg(kLogError, "io->err=%ld", static_cast<long>(in.state));
      return in.state;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (int rc = process_SOFn(in, width, height); rc != 0) return rc;
    } else if (marker == 0xDA) {
      qzlib_log_msg(kLogDebug, "M_SOS hitted");
      return in.state;
    } else if (marker == 0xD9) {
      // EOI does not stop the loop; without an SOS after it the scan ends in an error.
      qzlib_log_msg(kLogDebug, "M_EOI hitted");
    } else if (marker == 0xDB) {
      if (int rc = process_DQT(in, crc); rc != 0) return rc;
    } else if (marker == 0xFE || marker == 0xEC) {
      if (marker == 0xEC) qzlib_log_msg(kLogDebug, "APP12 contains:");
      process_COM(in, buf, buf_len);
    } else {
      skip_segment(in);
    }
  }
}

}  // namespace qz
