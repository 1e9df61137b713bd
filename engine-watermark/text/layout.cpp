#include "engine-watermark/text/layout.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine-watermark/text/font_set.h"

namespace kestrova {
namespace {

// Far more than any watermark text; keeps every offset within ICU's int32.
constexpr std::size_t kMaxTextBytes = 1 << 20;

// Marks that stay with the face of the character before them, so that a
// letter and its marks are shaped together.
bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05C7) || (c >= 0x0610 && c <= 0x061A) ||
         (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool is_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

std::size_t first_face_with(FontSet& fonts, char32_t c) {
  for (std::size_t face = 0; face < fonts.face_count(); ++face)
    if (fonts.face_has_char(face, c)) return face;
  return 0;
}

// A stretch of one level run drawn with one face; offsets in UTF-16 units.
struct FontRun {
  std::size_t face;
  std::int32_t start;
  std::int32_t end;
};

// Letters go back to the first face that has them, so Latin after CJK
// returns to the Latin face; digits, spaces and punctuation stay with the
// face before them when it has them.
std::vector<FontRun> font_runs(FontSet& fonts, const char16_t* text, std::int32_t start, std::int32_t end) {
  std::vector<FontRun> runs;
  std::int32_t at = start;
  while (at < end) {
    const std::int32_t char_start = at;
    UChar32 c;
    U16_NEXT(text, at, end, c);
    std::size_t face;
    if (runs.empty() || !fonts.face_has_char(runs.back().face, c)) {
      face = first_face_with(fonts, c);
    } else if (is_combining_mark(c)) {
      face = runs.back().face;
    } else if (is_letter(c)) {
      face = first_face_with(fonts, c);
    } else {
      face = runs.back().face;
    }
    if (!runs.empty() && runs.back().face == face) {
      runs.back().end = at;
    } else {
      runs.push_back(FontRun{face, char_start, at});
    }
  }
  return runs;
}

hb_script_t script_of(const char16_t* text, const FontRun& run) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::int32_t at = run.start;
  while (at < run.end) {
    UChar32 c;
    U16_NEXT(text, at, run.end, c);
    const hb_script_t script = hb_unicode_script(unicode, static_cast<hb_codepoint_t>(c));
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) return script;
  }
  return HB_SCRIPT_COMMON;
}

struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// Shapes the run with no context from its neighbours and appends its glyphs.
void shape_run(FontSet& fonts, const char16_t* text, const FontRun& run, bool right_to_left, double& pen,
               std::vector<ShapedGlyph>& out) {
  const ShapingFace* face = fonts.shaping_face(run.face);
  if (face == nullptr) return;
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(text + run.start), run.end - run.start, 0,
                      run.end - run.start);
  hb_buffer_set_direction(buffer.get(), right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer.get(), script_of(text, run));
  hb_shape(face->font(), buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  const double upem = face->units_per_em();
  for (unsigned i = 0; i < count; ++i) {
    out.push_back(ShapedGlyph{run.face, pen + positions[i].x_offset / upem, positions[i].y_offset / upem,
                              static_cast<std::uint16_t>(infos[i].codepoint)});
    pen += positions[i].x_advance / upem;
  }
}

struct BidiDeleter {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
using Bidi = std::unique_ptr<UBiDi, BidiDeleter>;

// The paragraph without the separator that ends it: the separator splits
// the text and is not drawn.
std::int32_t drawn_end(const char16_t* text, std::int32_t start, std::int32_t end) {
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U16_PREV(text, start, previous, c);
    if (u_charDirection(c) != U_BLOCK_SEPARATOR) break;
    end = previous;
  }
  return end;
}

void layout_paragraph(FontSet& fonts, UBiDi* text_bidi, const std::u16string& text, std::int32_t start,
                      std::int32_t end, double& pen, std::vector<ShapedGlyph>& out) {
  UErrorCode status = U_ZERO_ERROR;
  Bidi line(ubidi_openSized(end - start, 0, &status));
  ubidi_setLine(text_bidi, start, end, line.get(), &status);
  const std::int32_t runs = ubidi_countRuns(line.get(), &status);
  if (U_FAILURE(status)) return;
  for (std::int32_t r = 0; r < runs; ++r) {
    std::int32_t run_start = 0, run_length = 0;
    const bool right_to_left = ubidi_getVisualRun(line.get(), r, &run_start, &run_length) == UBIDI_RTL;
    run_start += start;
    std::vector<FontRun> pieces = font_runs(fonts, text.data(), run_start, run_start + run_length);
    if (right_to_left) std::reverse(pieces.begin(), pieces.end());
    for (const FontRun& piece : pieces) shape_run(fonts, text.data(), piece, right_to_left, pen, out);
  }
}

}  // namespace

std::vector<ShapedGlyph> layout_text(FontSet& fonts, std::string_view utf8) {
  std::vector<ShapedGlyph> glyphs;
  if (utf8.size() > kMaxTextBytes) return glyphs;
  // Invalid UTF-8 never reaches here (the options are checked), but a
  // replacement character is still better than a failure.
  std::u16string text(utf8.size(), u'\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<std::int32_t>(text.size()), &length, utf8.data(),
                       static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status) || length == 0) return glyphs;
  text.resize(static_cast<std::size_t>(length));

  Bidi bidi(ubidi_openSized(length, 0, &status));
  ubidi_setPara(bidi.get(), text.data(), length, UBIDI_DEFAULT_LTR, nullptr, &status);
  const std::int32_t paragraphs = ubidi_countParagraphs(bidi.get());
  if (U_FAILURE(status)) return glyphs;

  double pen = 0;
  for (std::int32_t p = 0; p < paragraphs; ++p) {
    std::int32_t start = 0, end = 0;
    ubidi_getParagraphByIndex(bidi.get(), p, &start, &end, nullptr, &status);
    if (U_FAILURE(status)) return glyphs;
    end = drawn_end(text.data(), start, end);
    if (end > start) layout_paragraph(fonts, bidi.get(), text, start, end, pen, glyphs);
  }
  return glyphs;
}

std::vector<ShapedGlyph> layout_text(std::string_view utf8) { return layout_text(FontSet::process(), utf8); }

}  // namespace kestrova
