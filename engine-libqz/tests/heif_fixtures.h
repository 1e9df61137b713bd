// Building blocks for the HEIF reader tests: the committed heif-enc files
// (fixtures/make-fixtures), HEVC parameter sets written field by field, and
// small files put together with the test-side HEIF writer, so that each case
// changes one box and shows its fault plainly.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/heic-samples/heif_writer.h"

namespace kestrova::heif_fixtures {

using heif_writer::Bytes;
using heif_writer::operator+;

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(KESTROVA_HEIF_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class BitWriter {
 public:
  void bit(unsigned b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
  void bits(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit((value >> i) & 1);
  }
  void ue(std::uint64_t value) {
    const std::uint64_t coded = value + 1;
    unsigned length = 0;
    while ((coded >> length) > 1) ++length;
    bits(0, length);
    bits(coded, length + 1);
  }
  // rbsp_trailing_bits: a one, then zeros to the byte boundary.
  Bytes finish() {
    bit(1);
    while (used_ % 8) bit(0);
    return bytes_;
  }

 private:
  Bytes bytes_;
  unsigned used_ = 0;
};

// Inserts emulation prevention bytes the way an encoder must.
inline Bytes escape(const Bytes& rbsp) {
  Bytes out;
  unsigned zeros = 0;
  for (const std::uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

struct SpsFields {
  std::uint32_t width = 256;
  std::uint32_t height = 192;
  std::uint32_t chroma = 1;
  std::uint32_t luma_minus8 = 0;
  std::uint32_t chroma_minus8 = 0;
  unsigned sub_layers_minus1 = 0;
  bool conformance_window = false;
  // Its offsets as coded (in chroma samples): left, right, top, bottom.
  std::uint32_t window[4] = {0, 3, 0, 2};
};

// An SPS NAL unit (header 42 01) with a Main profile tier and level whose
// all-zero constraint flags make the encoder insert 00 00 03.
inline Bytes sps_nal(const SpsFields& f = {}) {
  BitWriter w;
  w.bits(0, 4);                     // sps_video_parameter_set_id
  w.bits(f.sub_layers_minus1, 3);   // sps_max_sub_layers_minus1
  w.bit(1);                         // sps_temporal_id_nesting_flag
  w.bits(0x01, 8);                  // profile space, tier, profile idc 1
  w.bits(0x60000000, 32);           // compatibility flags
  w.bits(0x900000000000ull, 48);    // progressive, frame only, constraint flags
  w.bits(93, 8);                    // general_level_idc
  if (f.sub_layers_minus1 > 0) {
    // Every sub-layer carries its profile and its level; reserved bits after.
    for (unsigned i = 0; i < 8; ++i) w.bits(i < f.sub_layers_minus1 ? 3 : 0, 2);
    for (unsigned i = 0; i < f.sub_layers_minus1; ++i) w.bits(0x0123456789ABCDEFull, 64), w.bits(0x123456, 24), w.bits(0x5A, 8);
  }
  w.ue(0);  // sps_seq_parameter_set_id
  w.ue(f.chroma);
  if (f.chroma == 3) w.bit(0);  // separate_colour_plane_flag
  w.ue(f.width);
  w.ue(f.height);
  w.bit(f.conformance_window ? 1 : 0);
  if (f.conformance_window)
    for (const std::uint32_t offset : f.window) w.ue(offset);
  w.ue(f.luma_minus8);
  w.ue(f.chroma_minus8);
  w.ue(4);  // log2_max_pic_order_cnt_lsb_minus4: the reader stops before it
  return Bytes{0x42, 0x01} + escape(w.finish());
}

struct HvccFields {
  std::uint8_t chroma = 1;
  std::uint8_t luma_minus8 = 0;
  std::uint8_t chroma_minus8 = 0;
  std::uint8_t length_size_minus1 = 3;
};

// An hvcC payload with one array of SPS units (and nothing else: the reader
// looks at no other array).
inline Bytes hvcc_payload(const std::vector<Bytes>& sps_units, const HvccFields& f = {}) {
  Bytes record = {1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 93, 0xF0, 0x00, 0xFC,
                  std::uint8_t(0xFC | f.chroma), std::uint8_t(0xF8 | f.luma_minus8),
                  std::uint8_t(0xF8 | f.chroma_minus8), 0, 0, std::uint8_t(0x0C | f.length_size_minus1), 1};
  record = record + Bytes{0x80 | 33} + heif_writer::be16(static_cast<std::uint32_t>(sps_units.size()));
  for (const Bytes& unit : sps_units) record = record + heif_writer::be16(static_cast<std::uint32_t>(unit.size())) + unit;
  return record;
}

// A coded image item whose ispe and SPS agree on its size. Its data is one
// slice-like NAL unit with a 4-byte length.
inline heif_writer::Item coded_item(std::uint32_t id, std::uint32_t width, std::uint32_t height,
                                    const HvccFields& config = {}) {
  SpsFields sps;
  sps.width = width;
  sps.height = height;
  sps.chroma = config.chroma;
  sps.luma_minus8 = config.luma_minus8;
  sps.chroma_minus8 = config.chroma_minus8;
  const Bytes slice = Bytes{0, 0, 0, 4, 0x26, 0x01, 0xAF, 0x1D};
  return {id, "hvc1", slice, false, false,
          {heif_writer::hvcc(hvcc_payload({sps_nal(sps)}, config)), heif_writer::ispe(width, height)}};
}

// A grid item of `columns` x `rows` tiles of `tile` pixels, whose ids start
// at 1; the grid is item columns x rows + 1 and primary, its descriptor in
// idat.
inline heif_writer::File grid_file(std::uint32_t columns, std::uint32_t rows, std::uint32_t tile,
                                   std::uint32_t width, std::uint32_t height) {
  heif_writer::File file;
  heif_writer::Reference dimg{"dimg", columns * rows + 1, {}};
  for (std::uint32_t i = 1; i <= columns * rows; ++i) {
    file.items.push_back(coded_item(i, tile, tile));
    file.items.back().hidden = true;
    dimg.to.push_back(i);
  }
  file.primary = dimg.from;
  file.items.push_back({file.primary, "grid", heif_writer::grid_descriptor(rows, columns, width, height), true,
                        false, {heif_writer::ispe(width, height)}});
  file.references.push_back(dimg);
  return file;
}

inline heif_writer::File single_file(std::uint32_t width, std::uint32_t height, const HvccFields& config = {}) {
  heif_writer::File file;
  file.primary = 1;
  file.items.push_back(coded_item(1, width, height, config));
  return file;
}

}  // namespace kestrova::heif_fixtures
