// Glyph outlines as vector paths: collected from a face in font units,
// placed and scaled on the way in, measured with their curves' extremes, and
// handed to the rasteriser as one path for the whole text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova {

class ShapingFace;

struct PathBox {
  double min_x, min_y, max_x, max_y;
};

enum class PathVerb : std::uint8_t { move, line, quadratic, cubic, close };

struct PathPoint {
  float x, y;
};

class GlyphPath {
 public:
  // A move right after a move replaces it; a close right after a close is
  // dropped; a segment after a close starts again where that contour began.
  void move_to(PathPoint p);
  void line_to(PathPoint p);
  void quadratic_to(PathPoint control, PathPoint end);
  void cubic_to(PathPoint control1, PathPoint control2, PathPoint end);
  void close();

  std::size_t command_count() const { return verbs_.size(); }
  const std::vector<PathVerb>& verbs() const { return verbs_; }
  const std::vector<PathPoint>& points() const { return points_; }

  // The tight bounds, curve extremes included; nothing for a path without
  // points or with a point that is not finite.
  std::optional<PathBox> tight_bounds() const;

 private:
  void begin_segment();

  std::vector<PathVerb> verbs_;
  std::vector<PathPoint> points_;
  PathPoint contour_start_{0, 0};
};

// Receives one glyph's outline in font units (X, Y, y up) and adds it to a
// path as (ox + X × sx, oy − Y × sy), in 32-bit floats.
class GlyphPathBuilder {
 public:
  GlyphPathBuilder(GlyphPath& path, float ox, float oy, float sx, float sy)
      : path_(path), ox_(ox), oy_(oy), sx_(sx), sy_(sy) {}

  PathPoint place(float x, float y) const { return {ox_ + x * sx_, oy_ - y * sy_}; }
  GlyphPath& path() { return path_; }

 private:
  GlyphPath& path_;
  float ox_, oy_, sx_, sy_;
};

// Passes the glyph's outline to the builder in the order the font gives it;
// glyph 0, a character the face lacks, is the plain missing-glyph box.
void draw_glyph_outline(const ShapingFace& face, std::uint32_t glyph, GlyphPathBuilder& builder);

}  // namespace kestrova
