/*
 * Opens a font face for HarfBuzz from bytes the caller keeps alive (borrow) or from a file the
 * object holds itself (own). Both go through open(), and a face that fails to open is discarded
 * and answered with null.
 */
#include "engine-watermark/text/shaping_face.h"

#include <hb.h>

#include "engine-watermark/text/font_tables.h"

namespace kestrova {

std::unique_ptr<ShapingFace> ShapingFace::borrow(std::span<const std::uint8_t> bytes, std::uint32_t face_index) {
  std::unique_ptr<ShapingFace> face(new ShapingFace());
  if (!face->open(bytes, face_index)) return nullptr;
  return face;
}

std::unique_ptr<ShapingFace> ShapingFace::own(FontFile file, std::uint32_t face_index) {
  std::unique_ptr<ShapingFace> face(new ShapingFace());
  // Moved in before open(), since the blob will point into the bytes of this member.
  face->file_.emplace(std::move(file));
  if (!face->open(face->file_->bytes(), face_index)) return nullptr;
  return face;
}

bool ShapingFace::open(std::span<const std::uint8_t> bytes, std::uint32_t face_index) {
  const std::optional<TableDirectory> directory = TableDirectory::parse(bytes, face_index);
  if (!directory || !directory->table("head")) return false;
  // No copy and no destroy callback: the bytes must outlive the face.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  face_ = hb_face_create(blob, face_index);
  // The face holds its own reference to the blob, so this one can go.
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(face_) == 0) return false;
  font_ = hb_font_create(face_);
  units_per_em_ = hb_face_get_upem(face_);
  return true;
}

ShapingFace::~ShapingFace() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
}

}  // namespace kestrova
