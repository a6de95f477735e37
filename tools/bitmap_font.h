// A small built-in bitmap font, so pictures the tools make can carry text without a platform font.
#pragma once

#include <cstdint>
#include <string_view>

namespace ombrel {

// Glyphs are 5 pixels wide and 9 rows tall: rows 0 to 6 hold capitals and digits (row 6 is the baseline), rows 7
// and 8 the descenders of g, j, p, q and y. Drawn bold (each column also one pixel to the right), a character
// advances 7 pixels.
constexpr uint32_t kGlyphWidth = 5;
constexpr uint32_t kGlyphHeight = 9;
constexpr uint32_t kGlyphCapHeight = 7;
constexpr uint32_t kGlyphAdvance = 7;

// Draws text with its first glyph's top-left at (x, y) into width x height pixels (rows top first, stride in
// pixels), setting the covered pixels to colour; pixels outside the picture are skipped. Spaces, digits and the
// letters A to Z and a to z have glyphs; any other character draws as a hollow box. Returns the advance of the
// whole text (kGlyphAdvance per character).
uint32_t DrawBitmapText(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride, int32_t x, int32_t y,
                        std::string_view text, uint32_t colour);

}  // namespace ombrel
