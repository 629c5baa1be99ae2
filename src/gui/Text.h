// Text as the editor shows it: UTF-8 inside the toolkit. Names come from files written
// anywhere (SoundFont preset names, file names), so they are read as UTF-8 when their bytes are
// valid UTF-8, else as Latin-1; control characters become spaces.
// Any thread (pure functions).
#pragma once

#include <string>
#include <string_view>

namespace kv9::gui {

// The code point of the UTF-8 character at `text` (never past `end`), and where the next one
// starts; a byte that starts no valid character reads as itself (Latin-1).
char32_t nextCharacter(const char*& text, const char* end);

// Whether `bytes` are valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// `bytes` as UTF-8: kept when valid UTF-8, else read as Latin-1; C0 and C1 control characters
// and DEL become spaces; trailing spaces go. `whenEmpty` when nothing visible is left.
std::string readableName(std::string_view bytes, const char* whenEmpty = "(no name)");

// Appends code point `c` as UTF-8.
void appendUtf8(std::string& text, char32_t c);

// The ellipsis that ends a cut text.
inline constexpr const char* kEllipsis = "\xE2\x80\xA6";

} // namespace kv9::gui
