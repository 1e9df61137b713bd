// The ordered faces that watermark text is drawn with: the built-in faces
// (0 to 2), then the CJK system fonts in the user's order and the broad faces
// for the other scripts (3 and up). System fonts are read only when a
// character needs them, within the font budget; one that is missing or
// broken only removes that fallback.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "engine-watermark/text/cjk_fallbacks.h"
#include "engine-watermark/text/face_coverage.h"
#include "engine-watermark/text/font_file.h"
#include "engine-watermark/text/shaping_face.h"

namespace kestrova {

class FontSet {
 public:
  explicit FontSet(std::vector<SystemFontFile> fallbacks, FontBudget& budget = FontBudget::process());
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;
  ~FontSet();

  // The engine's set: the fallback list from the preferred languages of the
  // environment, made on first use and kept until exit.
  static FontSet& process();

  std::size_t face_count() const;

  // Whether the face can draw c. A built-in face takes any mapping of its
  // Unicode subtables; a system face needs a glyph other than 0 and a face
  // that loads.
  bool face_has_char(std::size_t index, char32_t c);

  // The face to shape and outline with; nothing past the end, or for a system
  // face whose coverage or face cannot be had now.
  const ShapingFace* shaping_face(std::size_t index);

  // The coverage of fallback entry `entry` (face index 3 + entry), read once.
  // Nothing when the entry is unavailable, or over budget for now.
  const FaceCoverage* face_coverage(std::size_t entry);

 private:
  enum class State { not_yet, available, unavailable };
  struct SystemFace;

  State coverage_state(SystemFace& face);
  void settle_coverage(SystemFace& face, std::unique_ptr<const FaceCoverage> coverage);
  bool family_taken_before(std::size_t entry, const std::string& family);

  FontBudget& budget_;
  std::vector<std::unique_ptr<SystemFace>> system_faces_;
};

}  // namespace kestrova
