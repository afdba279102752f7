// Code page 437 and Unicode: the glyph the presenter shows for each screen byte, and
// the byte a typed character becomes. Used by the terminal presenter and key reader, and
// by glzpd for the catalogue's labels.
#pragma once

#include <optional>

namespace glzp::platform {

// The code point shown for a CP437 byte: 0x00 a blank, 0x01..0x1F and 0x7F the
// text-mode glyphs (smileys, arrows, the house), 0x80..0xFF the standard set.
char32_t Cp437ToUnicode(unsigned char byte);

// The CP437 byte of a typed code point, or nothing where code page 437 has none.
// Only printable bytes (0x20..0x7E, 0x80..0xFF) come back: a typed glyph must never
// turn into a control key.
std::optional<unsigned char> UnicodeToCp437(char32_t codePoint);

}  // namespace glzp::platform
