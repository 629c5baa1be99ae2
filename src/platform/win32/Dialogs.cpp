// The Windows dialogs: the common open-file dialog and MessageBoxA.
#include "platform/SystemDialogs.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <commdlg.h>

namespace kv9::platform {
namespace {

// The user's ANSI text (titles, filter, extension) as the dialog's UTF-16.
std::wstring wide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// The dialog's filter block: description and pattern pairs, each zero-terminated, ended by an
// extra zero.
std::string filterBlock(const OpenFileRequest& request)
{
    std::string block;
    for (int i = 0; i < request.typeCount; ++i) {
        block += request.types[i].description ? request.types[i].description : "";
        block += '\0';
        block += request.types[i].pattern ? request.types[i].pattern : "*.*";
        block += '\0';
    }
    block += '\0';
    return block;
}

// The chosen file's name in the user's ANSI code page, exactly or not at all: a character the
// code page lacks becomes '?' (which names no file, so the load that follows fails and says
// so) instead of its "best fit", which could be the name of another file ("Muller.sf2" for
// "M\u00fcller.sf2").
std::string ansiName(const wchar_t* name)
{
    const int length = int(std::wcslen(name));
    if (length == 0) return std::string();
    const int n =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, length, nullptr, 0, "?", nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, length, out.data(), n, "?",
                            nullptr);
    return out;
}

} // namespace

int systemOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity)
{
    try {
        // The dialog runs in UTF-16 so that the answer can be checked against the code page;
        // its own buffer takes any length, the caller's decides what fits.
        std::vector<wchar_t> buffer(32768, L'\0');
        if (request.initialPath) {
            const std::wstring proposed = wide(request.initialPath);
            std::copy_n(proposed.begin(), std::min(proposed.size(), buffer.size() - 1),
                        buffer.begin());
        }
        const std::wstring filter = wide(filterBlock(request));
        std::string extension = request.defaultExtension ? request.defaultExtension : "";
        if (extension == "*") extension.clear();
        const std::wstring wideExtension = wide(extension);
        // At most 255 characters of the title are shown.
        std::string title = request.title ? request.title : "";
        if (title.size() > 255) title.resize(255);
        const std::wstring wideTitle = wide(title);

        OPENFILENAMEW dialog;
        std::memset(&dialog, 0, sizeof dialog);
        dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
        dialog.hwndOwner = static_cast<HWND>(request.owner);
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = buffer.data();
        dialog.nMaxFile = DWORD(buffer.size());
        dialog.lpstrFileTitle = nullptr;
        dialog.nMaxFileTitle = 64;
        dialog.lpstrTitle = wideTitle.empty() ? nullptr : wideTitle.c_str();
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        dialog.lpstrDefExt = wideExtension.empty() ? nullptr : wideExtension.c_str();
        if (!GetOpenFileNameW(&dialog)) return -1;
        const std::string chosen = ansiName(buffer.data());
        // A name longer than the caller's buffer is not cut into the name of another file.
        if (chosen.empty() || chosen.size() + 1 > capacity) return -1;
        std::memcpy(path, chosen.c_str(), chosen.size() + 1);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The common dialog is modal (it runs the calling thread's messages while it is up): it has
// answered when open returns, and nothing is ever left running.
struct OpenFileDialog::Running {};

OpenFileDialog::OpenFileDialog() = default;
OpenFileDialog::~OpenFileDialog() = default;

bool OpenFileDialog::isRunning() const
{
    return false;
}

OpenFileDialog::Status OpenFileDialog::start(const OpenFileRequest& request, char* path,
                                             std::size_t capacity)
{
    return systemOpenFileDialog(request, path, capacity) == 0 ? Status::chosen : Status::cancelled;
}

OpenFileDialog::Status OpenFileDialog::poll(char*, std::size_t)
{
    return Status::idle;
}

void OpenFileDialog::end() {}

MessageAnswer systemMessageBox(const MessageRequest& request)
{
    UINT style = 0;
    switch (request.icon) {
    case MessageIcon::information:
        style |= MB_ICONINFORMATION;
        break;
    case MessageIcon::warning:
        style |= MB_ICONEXCLAMATION;
        break;
    case MessageIcon::error:
        style |= MB_ICONHAND;
        break;
    case MessageIcon::question:
        style |= MB_ICONQUESTION;
        break;
    }
    switch (request.buttons) {
    case MessageButtons::ok:
        style |= MB_OK;
        break;
    case MessageButtons::okCancel:
        style |= MB_OKCANCEL;
        break;
    case MessageButtons::yesNo:
        style |= MB_YESNO;
        break;
    }
    const int answer = MessageBoxA(static_cast<HWND>(request.owner),
                                   request.text ? request.text : "", request.caption, style);
    switch (answer) {
    case IDOK:
        return MessageAnswer::ok;
    case IDCANCEL:
        return MessageAnswer::cancel;
    case IDYES:
        return MessageAnswer::yes;
    case IDNO:
        return MessageAnswer::no;
    default:
        return declinedAnswer(request.buttons);
    }
}

} // namespace kv9::platform
