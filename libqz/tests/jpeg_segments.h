// Builds JPEG byte streams segment by segment, for tests of the readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::test {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v & 0xFF));
}

inline Bytes segment(unsigned char marker, const Bytes& payload) {
  Bytes b = {0xFF, marker};
  put16(b, static_cast<unsigned>(payload.size() + 2));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes text_payload(const std::string& text, bool with_zero = true) {
  Bytes b(text.begin(), text.end());
  if (with_zero) b.push_back(0);
  return b;
}

// A baseline frame header for one or three components.
inline Bytes sof0(unsigned width, unsigned height, int components = 3) {
  Bytes p = {8};
  put16(p, height);
  put16(p, width);
  p.push_back(static_cast<unsigned char>(components));
  for (int c = 0; c < components; ++c) {
    p.push_back(static_cast<unsigned char>(c + 1));
    p.push_back(c == 0 && components == 3 ? 0x22 : 0x11);
    p.push_back(c == 0 ? 0 : 1);
  }
  return segment(0xC0, p);
}

// One 8-bit table in zigzag order: entry k holds values[k].
inline Bytes dqt_entry(int slot, const std::vector<int>& zigzag_values) {
  Bytes p = {static_cast<unsigned char>(slot)};
  for (int v : zigzag_values) p.push_back(static_cast<unsigned char>(v));
  return p;
}

inline Bytes jpeg(std::initializer_list<Bytes> segments, bool with_sos = true) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  if (with_sos) {
    Bytes sos = segment(0xDA, {1, 1, 0, 0, 63, 0});
    b.insert(b.end(), sos.begin(), sos.end());
    b.insert(b.end(), {0x12, 0x34, 0xFF, 0xD9});
  }
  return b;
}

}  // namespace qz::test
