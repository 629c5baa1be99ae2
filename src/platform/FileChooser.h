// The open-file dialog with a file-type filter and a default extension, set up for SoundFont
// banks. The plug-in carries one as a base (the file slot's locate-file dialog) and the editor
// another (its File menu). The dialog itself is the platform's (platform/Dialogs.h).
#pragma once

#include "Capacities.h"
#include "platform/Dialogs.h"

namespace kv9 {

constexpr int kMaxDialogTitleLength = 255; // characters of a title that are shown
constexpr int kDefaultExtensionLength = 8; // characters kept of a default extension
constexpr int kMaxFileTypes = 16;          // file types offered at most

class FileChooser {
public:
    // Any thread, at construction. The filter "All Files(*.*)" / "*.*" and extension "*".
    FileChooser();
    virtual ~FileChooser();

    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

    // Host/editor thread. Replaces the filter by a copy of `length` bytes: pairs of
    // zero-terminated description and pattern, ended by an extra zero byte (the caller's block
    // carries its terminators). Null or non-positive length, or no memory, keeps the old filter.
    void setFilter(const char* bytes, int length);
    // Host/editor thread. Keeps at most 8 characters; null changes nothing.
    void setDefaultExtension(const char* text);
    // Host/editor thread. The set-up for SoundFont banks: "Soundfont 2(*.sf2)" / "*.sf2",
    // "All Files(*.*)" / "*.*", and the default extension "sf2".
    void setUpForSoundFonts();

    // Editor thread, or the thread that loads a bank; blocks until the user answers. Shows the
    // dialog with `title` (at most 255 characters used), the filter's file types in order, and
    // the content of `path` (kPathLength bytes) as the proposed name. Returns 0 when a file was
    // chosen (`path` then holds its full path), -1 when the user cancelled or the dialog failed;
    // on -1 `path` is left as it was.
    int openFile(char* path, const char* title, void* ownerWindow);

    // Editor thread. The same dialog, left running beside the caller where the system allows it
    // (Linux: the dialog program is a child process; the editor watches it from its idle
    // calls). Answers running, or at once chosen (`path` holds the file) or cancelled (`path`
    // left as it was) where the dialog is modal. While a dialog is up nothing new starts and the
    // answer is running.
    using DialogStatus = platform::OpenFileDialog::Status;
    DialogStatus beginOpenFile(char* path, const char* title, void* ownerWindow);
    // Editor thread. Never waits: running while the dialog is up, then chosen (`path` holds the
    // file) or cancelled once, idle when no dialog was begun since.
    DialogStatus pollOpenFile(char* path);
    // Editor thread. Ends a dialog that is up (its process is gone when this returns); its
    // answer is dropped.
    void endOpenFile() { dialog_.end(); }
    bool isOpenFileRunning() const { return dialog_.isRunning(); }

    const char* filter() const { return filter_; }
    int filterLength() const { return filterLength_; }
    const char* defaultExtension() const { return defaultExtension_; }

private:
    struct Request;
    // Fills `request` from the filter, `title` and the proposed name in `path`.
    void prepare(Request& request, const char* path, const char* title, void* ownerWindow) const;

    platform::OpenFileDialog dialog_;
    char* filter_ = nullptr;
    int filterLength_ = 0;
    char defaultExtension_[kDefaultExtensionLength + 1] = "*";
};

} // namespace kv9
