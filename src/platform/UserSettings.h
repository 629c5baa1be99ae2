// Small per-user files that kv-9 keeps between uses (the recent files list): where they live and
// how they are read and replaced. One implementation per OS (platform/posix, platform/win32).
//
// Linux: $XDG_CONFIG_HOME/kv-9/ when that variable holds an absolute path, else ~/.config/kv-9/.
// Windows: %APPDATA%\kv-9\.
//
// Thread: the host's or the editor's thread, never the audio thread (these calls touch the disk).
#pragma once

#include <cstddef>
#include <string>

namespace kv9::platform {

// The full path of `fileName` inside kv-9's settings folder. False when no folder can be named
// (no home directory, no application-data folder).
bool settingsFilePath(const char* fileName, std::string& out);

// Reads the whole of the settings file `fileName` into `out`. False, with `out` empty, when the
// file is missing, unreadable or longer than `maxBytes`.
bool readSettingsFile(const char* fileName, std::string& out, std::size_t maxBytes);

// Replaces the settings file `fileName` by `content`: creates the folder when needed, writes a
// temporary file beside the old one, flushes it to disk and renames it over the old file, so an
// interrupted write leaves either the old file or the new one, never a part of either. False on
// any failure; the temporary file is then removed and the old file is untouched.
bool writeSettingsFile(const char* fileName, const std::string& content);

} // namespace kv9::platform
