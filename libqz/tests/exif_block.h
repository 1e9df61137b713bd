// Builds Exif APP1 payloads for tests: IFD0 with optional orientation and a
// link to an Exif sub-IFD holding the pixel dimensions.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::test {

struct ExifSpec {
  bool little = true;
  int orientation = 1;  // 0: no orientation entry
  int dim_type = 4;     // 3 SHORT or 4 LONG
  std::uint32_t width = 4000;
  std::uint32_t height = 3000;
  bool trailing_link = true;  // the sub-IFD's next-IFD link after its entries
};

class ExifBuilder {
 public:
  explicit ExifBuilder(bool little) : little_(little) {}
  void u16(std::uint32_t v) {
    if (little_) bytes.insert(bytes.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    else bytes.insert(bytes.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
  }
  void u32(std::uint32_t v) {
    if (little_) { u16(v & 0xFFFF); u16(v >> 16); } else { u16(v >> 16); u16(v & 0xFFFF); }
  }
  void entry(std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) { u16(value); u16(0); } else { u32(value); }
  }
  std::vector<unsigned char> bytes;

 private:
  bool little_;
};

// The payload ends right after the sub-IFD, so its last entry touches the end.
inline std::vector<unsigned char> exif_block(const ExifSpec& s) {
  ExifBuilder b(s.little);
  b.bytes = {'E', 'x', 'i', 'f', 0, 0};
  const unsigned char mark = s.little ? 'I' : 'M';
  b.bytes.insert(b.bytes.end(), {mark, mark});
  b.u16(42);
  b.u32(8);
  const std::uint32_t ifd0_entries = s.orientation ? 2 : 1;
  b.u16(ifd0_entries);
  if (s.orientation) b.entry(274, 3, static_cast<std::uint32_t>(s.orientation));
  const std::uint32_t sub = 8 + 2 + 12 * ifd0_entries + 4;
  b.entry(34665, 4, sub);
  b.u32(0);
  b.u16(2);
  b.entry(40962, static_cast<std::uint32_t>(s.dim_type), s.width);
  b.entry(40963, static_cast<std::uint32_t>(s.dim_type), s.height);
  if (s.trailing_link) b.u32(0);
  return b.bytes;
}

}  // namespace qz::test
