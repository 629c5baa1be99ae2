// Small services of the operating system that the editor needs: a millisecond clock, a pause,
// and opening a web page in the user's browser. One implementation per OS (platform/posix,
// platform/win32) behind these calls; the choice of browser opener can be replaced for tests.
#pragma once

#include <cstdint>

namespace kv9::platform {

// Any thread (the audio thread included: no lock, no allocation). Milliseconds since an
// unspecified start, wrapping round after 2^32 as the Windows tick count does; compare two
// readings by their unsigned difference.
std::uint32_t tickCount();

// GUI thread, never the audio thread. Sleeps at least `milliseconds` (nothing when 0 or less).
void sleepMilliseconds(int milliseconds);

// GUI thread. Opens `url` in the user's browser without waiting for it. Only http:// and
// https:// addresses of printable characters are opened; true when the browser was started.
bool openWebPage(const char* url);

// Replaces the system's browser opener for every later openWebPage (tests); null restores the
// system's. Returns the opener it replaced (null when the system's was installed).
using WebPageOpener = bool (*)(const char* url);
WebPageOpener setWebPageOpener(WebPageOpener opener);

// True when `url` is an address openWebPage accepts: "http://" or "https://" followed by at
// least one character, every character printable ASCII other than a space.
bool isWebAddress(const char* url);

} // namespace kv9::platform
