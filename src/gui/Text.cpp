/*
 * Walks UTF-8 one character at a time and turns bytes of uncertain encoding into clean UTF-8.
 * validLength alone judges what counts as a character: decodeAt relies on its length,
 * nextCharacter falls back to a single byte when it answers 0, and isValidUtf8 fails there.
 * readableName picks one encoding for the whole input, then decodes, cleans and re-encodes it
 * character by character through appendUtf8.
 */
#include "gui/Text.h"

namespace kv9::gui {

namespace {
// The length of the valid UTF-8 character at `p` (before `end`), 0 when none starts there.
int validLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int length = 0;
    char32_t minimum = 0;
    char32_t code = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without looking at `end`.
    if (end - p < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Checks nothing itself, so `length` must come from validLength. C3 A9 with length 2 gives 0x03 <<
// 6 | 0x29 = 0xE9.
char32_t decodeAt(const unsigned char* p, int length)
{
    if (length == 1) return p[0];
    char32_t code = p[0] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int i = 1; i < length; ++i)
        code = code << 6 | (p[i] & 0x3F);
    return code;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
} // namespace

char32_t nextCharacter(const char*& text, const char* end)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    // Here `text` stays put; a zero byte also returns 0 but advances, so loops test the pointer,
    // not the result.
    if (p >= e) return 0;
    const int length = validLength(p, e);
    if (length == 0) {
        ++text;
        return p[0];
    }
    text += length;
    return decodeAt(p, length);
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* e = p + bytes.size();
    while (p < e) {
        const int length = validLength(p, e);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// Values from 0x110000 up append nothing.
void appendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

std::string readableName(std::string_view bytes, const char* whenEmpty)
{
    // One invalid byte switches the whole name to Latin-1: C3 A9 FF becomes three characters, not
    // two.
    const bool utf8 = isValidUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const char32_t c =
            utf8 ? nextCharacter(p, end) : char32_t(static_cast<unsigned char>(*p++));
        appendUtf8(out, isControl(c) ? U' ' : c);
    }
    // Runs after the replacement, so trailing control characters go too; leading spaces stay.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.find_first_not_of(' ') == std::string::npos) return whenEmpty ? whenEmpty : "";
    return out;
}

} // namespace kv9::gui
