// The Windows dialogs: the common open-file dialog and MessageBoxA.
#include "platform/SystemDialogs.h"

#include <cstring>
#include <new>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <commdlg.h>

namespace kv9::platform {
namespace {

constexpr std::size_t kPathCapacity = MAX_PATH;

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

} // namespace

int systemOpenFileDialog(const OpenFileRequest& request, char* path, std::size_t capacity)
{
    try {
        char buffer[kPathCapacity] = {};
        if (request.initialPath) std::strncpy(buffer, request.initialPath, kPathCapacity - 1);
        const std::string filter = filterBlock(request);
        std::string extension = request.defaultExtension ? request.defaultExtension : "";
        if (extension == "*") extension.clear();

        OPENFILENAMEA dialog;
        std::memset(&dialog, 0, sizeof dialog);
        dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
        dialog.hwndOwner = static_cast<HWND>(request.owner);
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = buffer;
        dialog.nMaxFile = kPathCapacity;
        dialog.lpstrFileTitle = nullptr;
        dialog.nMaxFileTitle = 64;
        dialog.lpstrTitle = request.title;
        dialog.Flags = OFN_FILEMUSTEXIST;
        dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
        if (!GetOpenFileNameA(&dialog)) return -1;
        const std::size_t length = strnlen(buffer, kPathCapacity);
        if (length + 1 > capacity || length == kPathCapacity) return -1;
        std::memcpy(path, buffer, length + 1);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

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
