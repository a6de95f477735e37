// The framework's built-in icon strips, as BMP files generated at build time from the pixel art in app/art/.
#pragma once

#include <cstddef>

// 32 x 16, 24 bits: About, Exit.
extern const unsigned char kHelpExitStripBmp[];
extern const size_t kHelpExitStripBmpSize;
// 48 x 16, 24 bits: New, Open, Save.
extern const unsigned char kDocumentStripBmp[];
extern const size_t kDocumentStripBmpSize;
