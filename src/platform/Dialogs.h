// The system's modal dialogs: the open-file dialog and the message box. On Linux they are the
// desktop's own dialog programs (zenity, else kdialog), started with an argument vector and never
// through a shell, so no title, text or path can change what runs; on Windows the common dialog
// and MessageBoxA. Where no dialog can be shown, the call answers as if the user had cancelled.
//
// Tests install a scripted fake (DialogHandler) in place of the system dialogs.
//
// Thread: the calling thread blocks until the user answers: the editor's thread, or the thread
// that loads a bank; never the audio thread. OpenFileDialog is the exception: on Linux its dialog
// runs beside the caller, which watches it.
#pragma once

#include <cstddef>
#include <memory>

namespace kv9::platform {

// One file type of the open-file dialog: a description ("Soundfont 2(*.sf2)") and its patterns
// ("*.sf2", several separated by ';').
struct FileType {
    const char* description;
    const char* pattern;
};

struct OpenFileRequest {
    const char* title = "";          // at most 255 characters are shown
    const FileType* types = nullptr; // in the order offered; the first is chosen at first
    int typeCount = 0;
    const char* defaultExtension = ""; // added to a typed name without one ("*" = none)
    const char* initialPath = "";      // the proposed file name (may be empty)
    void* owner = nullptr;             // the owner window, or null
};

// Shows the open-file dialog. Returns 0 when an existing file was chosen (its full path is then
// in `path`, which holds `capacity` bytes), -1 when the user cancelled, no dialog could be shown,
// or the chosen path does not fit; on -1 `path` is left as it was.
int showOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity);

// An open-file dialog that runs beside the thread that opened it, which watches it with poll
// (the editor does so from its idle calls, so the host's window keeps drawing). On Linux the
// desktop's dialog program runs as a child process; the answer is taken when that process ends,
// whatever its own children still hold. Where the system's dialog is modal (Windows' common
// dialog, which runs the caller's messages meanwhile) or a test handler is installed, open
// answers at once.
//
// Thread: one thread uses an object (open, poll, end); never the audio thread.
class OpenFileDialog {
public:
    enum class Status {
        idle,      // no dialog is up and no answer waits
        running,   // the dialog is up
        chosen,    // an existing file was chosen: `path` holds its full path
        cancelled, // cancelled, failed, or the path does not fit; `path` is left as it was
    };

    OpenFileDialog();
    // Ends a dialog still up, as end does.
    ~OpenFileDialog();
    OpenFileDialog(const OpenFileDialog&) = delete;
    OpenFileDialog& operator=(const OpenFileDialog&) = delete;

    // Shows the dialog. Answers running while it is up (poll it for the answer), or at once
    // chosen or cancelled (a modal dialog, a test handler, or no dialog could be shown). While a
    // dialog is up, starts nothing new and answers running.
    Status open(const OpenFileRequest& request, char* path, std::size_t capacity);
    // Answers running while the dialog is up; once it has ended, chosen (filling `path`, which
    // holds `capacity` bytes) or cancelled, once; idle when no dialog was started since.
    // Never waits.
    Status poll(char* path, std::size_t capacity);
    // Ends a dialog that is up and waits until its process is gone (no zombie is left); its
    // answer is dropped. Nothing when no dialog is up.
    void end();
    bool isRunning() const;

private:
    // The per-OS state of a dialog that is up.
    struct Running;
    Status start(const OpenFileRequest& request, char* path, std::size_t capacity);
    std::unique_ptr<Running> running_;
};

enum class MessageIcon { information, warning, error, question };
enum class MessageButtons { ok, okCancel, yesNo };
// The answers, numbered as the Windows message box numbers them.
enum class MessageAnswer { ok = 1, cancel = 2, yes = 6, no = 7 };

struct MessageRequest {
    const char* text = "";
    const char* caption = nullptr; // null: the system's default caption
    MessageIcon icon = MessageIcon::warning;
    MessageButtons buttons = MessageButtons::ok;
    void* owner = nullptr;
};

// Shows a message box and returns the user's answer. When no box can be shown the answer is
// the one that declines: cancel, no, or ok for a box whose only button is ok.
MessageAnswer showMessageBox(const MessageRequest& request);

// The answer of a box that was not shown.
MessageAnswer declinedAnswer(MessageButtons buttons);

// A replacement for the system dialogs, for tests.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual int openFile(const OpenFileRequest& request, char* path, std::size_t capacity) = 0;
    virtual MessageAnswer message(const MessageRequest& request) = 0;
};

// Installs `handler` for every later dialog of the process (null restores the system dialogs);
// returns the handler it replaced. The caller keeps ownership.
DialogHandler* setDialogHandler(DialogHandler* handler);

} // namespace kv9::platform
