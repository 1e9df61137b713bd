/*
 * Collects glyph outlines as verbs and points, and measures them. draw_glyph_outline() has
 * HarfBuzz walk a glyph; the callbacks place each point through the builder and append it to the
 * builder's GlyphPath, where begin_segment() makes sure a segment has a starting move.
 * tight_bounds() later replays the verbs, taking one point for a move or line, two for a
 * quadratic, three for a cubic and none for a close. Verbs and points must therefore be appended
 * together.
 */
#include "engine-watermark/text/glyph_path.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

#include "engine-watermark/text/missing_glyph.h"
#include "engine-watermark/text/shaping_face.h"

namespace kestrova {
namespace {

// Starts inverted, so the first value added becomes both ends.
struct Extent {
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

double quadratic_at(double p0, double p1, double p2, double t) {
  const double u = 1 - t;
  return u * u * p0 + 2 * u * t * p1 + t * t * p2;
}

double cubic_at(double p0, double p1, double p2, double p3, double t) {
  const double u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Adds the curve's turning points strictly inside (0, 1) on one axis.
void add_quadratic_extreme(Extent& e, double p0, double p1, double p2) {
  const double denominator = p0 - 2 * p1 + p2;
  // Zero means the control value lies midway between the ends: the axis runs evenly and its
  // extremes are the end points, which tight_bounds() adds. Otherwise 0, 10, 0 gives t = -10 / -20
  // = 0.5 and the value 5.
  if (denominator == 0) return;
  const double t = (p0 - p1) / denominator;
  if (t > 0 && t < 1) e.add(quadratic_at(p0, p1, p2, t));
}

void add_cubic_extremes(Extent& e, double p0, double p1, double p2, double p3) {
  // The derivative over 3 is a·t² + b·t + c.
  const double a = p3 - 3 * p2 + 3 * p1 - p0;
  const double b = 2 * (p2 - 2 * p1 + p0);
  const double c = p1 - p0;
  double roots[2];
  int count = 0;
  // With a near zero the quadratic formula would divide by almost nothing, so the derivative is
  // solved as a line. For 0, 10, 10, 0: a = 0, b = -20, c = 10, so t = 0.5 and the extreme is 7.5.
  if (std::abs(a) < 1e-12) {
    if (b != 0) roots[count++] = -c / b;
  } else {
    const double discriminant = b * b - 4 * a * c;
    if (discriminant >= 0) {
      const double s = std::sqrt(discriminant);
      roots[count++] = (-b + s) / (2 * a);
      roots[count++] = (-b - s) / (2 * a);
    }
  }
  for (int i = 0; i < count; ++i)
    if (roots[i] > 0 && roots[i] < 1) e.add(cubic_at(p0, p1, p2, p3, roots[i]));
}

GlyphPathBuilder& builder_of(void* data) { return *static_cast<GlyphPathBuilder*>(data); }

void on_move(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  GlyphPathBuilder& b = builder_of(data);
  b.path().move_to(b.place(x, y));
}

void on_line(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  GlyphPathBuilder& b = builder_of(data);
  b.path().line_to(b.place(x, y));
}

void on_quadratic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  GlyphPathBuilder& b = builder_of(data);
  b.path().quadratic_to(b.place(cx, cy), b.place(x, y));
}

void on_cubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) {
  GlyphPathBuilder& b = builder_of(data);
  b.path().cubic_to(b.place(c1x, c1y), b.place(c2x, c2y), b.place(x, y));
}

void on_close(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { builder_of(data).path().close(); }

hb_draw_funcs_t* draw_funcs() {
  // Built once, on first use, and kept for the process; immutable so that later calls can share
  // it.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, on_move, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, on_line, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, on_quadratic, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, on_cubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, on_close, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

void GlyphPath::move_to(PathPoint p) {
  if (!verbs_.empty() && verbs_.back() == PathVerb::move) {
    points_.back() = p;
  } else {
    verbs_.push_back(PathVerb::move);
    points_.push_back(p);
  }
  // Set even when the move replaced another, because begin_segment() restarts here after a close.
  contour_start_ = p;
}

void GlyphPath::begin_segment() {
  // A segment on an empty path starts at (0, 0), the initial value of contour_start_.
  if (verbs_.empty() || verbs_.back() == PathVerb::close) {
    verbs_.push_back(PathVerb::move);
    points_.push_back(contour_start_);
  }
}

void GlyphPath::line_to(PathPoint p) {
  begin_segment();
  verbs_.push_back(PathVerb::line);
  points_.push_back(p);
}

void GlyphPath::quadratic_to(PathPoint control, PathPoint end) {
  begin_segment();
  verbs_.push_back(PathVerb::quadratic);
  points_.insert(points_.end(), {control, end});
}

void GlyphPath::cubic_to(PathPoint control1, PathPoint control2, PathPoint end) {
  begin_segment();
  verbs_.push_back(PathVerb::cubic);
  points_.insert(points_.end(), {control1, control2, end});
}

void GlyphPath::close() {
  if (!verbs_.empty() && verbs_.back() != PathVerb::close) verbs_.push_back(PathVerb::close);
}

std::optional<PathBox> GlyphPath::tight_bounds() const {
  if (points_.empty()) return std::nullopt;
  // Checked first because std::min and std::max in Extent would silently pass over a NaN.
  for (const PathPoint& p : points_)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  Extent x, y;
  std::size_t at = 0;
  PathPoint current{0, 0};
  for (PathVerb verb : verbs_) {
    switch (verb) {
      case PathVerb::move:
      case PathVerb::line:
        current = points_[at++];
        break;
      case PathVerb::quadratic: {
        const PathPoint c = points_[at], e = points_[at + 1];
        add_quadratic_extreme(x, current.x, c.x, e.x);
        add_quadratic_extreme(y, current.y, c.y, e.y);
        current = e;
        at += 2;
        break;
      }
      case PathVerb::cubic: {
        const PathPoint c1 = points_[at], c2 = points_[at + 1], e = points_[at + 2];
        add_cubic_extremes(x, current.x, c1.x, c2.x, e.x);
        add_cubic_extremes(y, current.y, c1.y, c2.y, e.y);
        current = e;
        at += 3;
        break;
      }
      case PathVerb::close:
        // Skips the adds below; a segment after a close is preceded by a move, which sets current
        // again.
        continue;
    }
    // End points are added but control points are not, as those may lie outside the curve; a
    // curve's start was added by the verb before it.
    x.add(current.x);
    y.add(current.y);
  }
  const PathBox box{x.lo, y.lo, x.hi, y.hi};
  if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x) || !std::isfinite(box.min_y) || !std::isfinite(box.max_y))
    return std::nullopt;
  return box;
}

void draw_glyph_outline(const ShapingFace& face, std::uint32_t glyph, GlyphPathBuilder& builder) {
  if (glyph == 0) {
    draw_missing_glyph_box(face, builder);
    return;
  }
  // The builder's address comes back as data in the callbacks, where builder_of() casts it to this
  // exact type.
  hb_font_get_glyph_shape(face.font(), glyph, draw_funcs(), &builder);
}

}  // namespace kestrova
