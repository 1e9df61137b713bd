/*
 * Tells whether a face has a character and supplies faces for shaping, with the built-in faces at
 * the first indices and the system faces after them. A system face is read in two lazy stages:
 * coverage reads the file and drops it, then shaping loads it again and keeps the face. Each stage
 * settles once as available or unavailable. A load refused by the budget settles nothing, so a
 * later call tries again.
 */
#include "engine-watermark/text/font_set.h"

#include "engine-watermark/text/builtin_fonts.h"
#include "engine-watermark/text/cmap.h"

namespace kestrova {

struct FontSet::SystemFace {
  SystemFontFile file;

  // Coverage is read without a lock and kept only by the first reader to
  // finish; the lock guards the state and the pointer, never the reading.
  std::mutex coverage_lock;
  State coverage_state = State::not_yet;
  std::unique_ptr<const FaceCoverage> coverage;

  // The shaping face is loaded under its own lock, so the file is read once.
  std::mutex face_lock;
  // Atomic because it is also read without face_lock.
  std::atomic<State> face_state{State::not_yet};
  std::unique_ptr<ShapingFace> face;
};

FontSet::FontSet(std::vector<SystemFontFile> fallbacks, FontBudget& budget) : budget_(budget) {
  // Parses the built-in faces now, so that a failure appears here and not in a later lookup.
  builtin_fonts();
  for (SystemFontFile& file : fallbacks) {
    auto face = std::make_unique<SystemFace>();
    face->file = std::move(file);
    system_faces_.push_back(std::move(face));
  }
}

FontSet::~FontSet() = default;

FontSet& FontSet::process() {
  static FontSet set(cjk_system_fonts_from_environment());
  return set;
}

std::size_t FontSet::face_count() const { return kBuiltinFontCount + system_faces_.size(); }

FontSet::State FontSet::coverage_state(SystemFace& face) {
  std::lock_guard guard(face.coverage_lock);
  return face.coverage_state;
}

void FontSet::settle_coverage(SystemFace& face, std::unique_ptr<const FaceCoverage> coverage) {
  std::lock_guard guard(face.coverage_lock);
  // Several threads may read the same file at once. Later results are dropped, because pointers to
  // the first coverage may already be in use.
  if (face.coverage_state != State::not_yet) return;
  face.coverage_state = coverage ? State::available : State::unavailable;
  face.coverage = std::move(coverage);
}

// Only earlier entries already found available count; one not read yet does not. Locks are taken
// one at a time, and the caller holds none, so two threads cannot block each other.
bool FontSet::family_taken_before(std::size_t entry, const std::string& family) {
  for (std::size_t i = 0; i < entry; ++i) {
    SystemFace& earlier = *system_faces_[i];
    std::lock_guard guard(earlier.coverage_lock);
    if (earlier.coverage_state == State::available && earlier.coverage->family_name == family) return true;
  }
  return false;
}

const FaceCoverage* FontSet::face_coverage(std::size_t entry) {
  if (entry >= system_faces_.size()) return nullptr;
  SystemFace& face = *system_faces_[entry];
  if (coverage_state(face) == State::not_yet) {
    auto file = load_font_file(face.file.path, budget_);
    // The state stays not_yet, so null here means only that the coverage cannot be had now.
    if (!file && file.error() == FontFileFailure::over_budget) return nullptr;
    std::optional<FaceCoverage> coverage;
    if (file) coverage = read_face_coverage(file->bytes(), face.file.postscript_name);
    // A second file of a family already present adds no characters.
    if (coverage && coverage->family_name && family_taken_before(entry, *coverage->family_name)) coverage.reset();
    // A null coverage settles the face as unavailable for good, whether the file was unreadable,
    // the face unsuitable or the family a repeat.
    settle_coverage(face, coverage ? std::make_unique<const FaceCoverage>(std::move(*coverage)) : nullptr);
  }
  std::lock_guard guard(face.coverage_lock);
  // The pointer stays valid after the lock is released, since a settled coverage is not replaced
  // and lives as long as the set.
  return face.coverage.get();
}

const ShapingFace* FontSet::shaping_face(std::size_t index) {
  if (index < kBuiltinFontCount) return builtin_fonts()[index].face.get();
  const std::size_t entry = index - kBuiltinFontCount;
  const FaceCoverage* coverage = face_coverage(entry);
  if (coverage == nullptr) return nullptr;
  SystemFace& face = *system_faces_[entry];
  // The acquire load pairs with the release store below: a thread that sees a settled state also
  // sees the face pointer written before it.
  if (face.face_state.load(std::memory_order_acquire) != State::not_yet) return face.face.get();

  std::lock_guard guard(face.face_lock);
  // Another thread may have loaded the face while this one waited for the lock.
  if (face.face_state.load(std::memory_order_acquire) != State::not_yet) return face.face.get();
  auto file = load_font_file(face.file.path, budget_);
  if (!file && file.error() == FontFileFailure::over_budget) return nullptr;
  // The file may have changed since its coverage was read: the face must
  // still be found where it was.
  if (file && find_face_by_name(file->bytes(), face.file.postscript_name) == coverage->face_index)
    face.face = ShapingFace::own(std::move(*file), coverage->face_index);
  // The state is stored last, since readers without the lock use the pointer as soon as it is
  // settled. A face that moved or vanished becomes unavailable.
  face.face_state.store(face.face ? State::available : State::unavailable, std::memory_order_release);
  return face.face.get();
}

bool FontSet::face_has_char(std::size_t index, char32_t c) {
  if (index < kBuiltinFontCount) return cmap_lookup(builtin_fonts()[index].cmap, c).mapped;
  const FaceCoverage* coverage = face_coverage(index - kBuiltinFontCount);
  if (coverage == nullptr) return false;
  const CmapLookup lookup = cmap_lookup(coverage->cmap, c);
  // A system face that maps the character to glyph 0 has nothing to draw for it. Testing this
  // first avoids loading whole files for characters they lack.
  if (!lookup.mapped || lookup.glyph == 0) return false;
  // A yes means the face could also be loaded for shaping, so this call may read the file. While
  // the budget is short the answer is no, and it can change later.
  return shaping_face(index) != nullptr;
}

}  // namespace kestrova
