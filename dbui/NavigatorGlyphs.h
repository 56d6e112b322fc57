#pragma once

#include <QIcon>

// The navigator's button pictures, drawn rather than taken from the style so that every
// style shows the same ten familiar shapes.
namespace NavigatorGlyphs {

enum class Glyph { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

QIcon icon(Glyph glyph);

} // namespace NavigatorGlyphs
