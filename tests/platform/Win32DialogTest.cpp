// The Windows open-file dialog and message box, answered by a helper thread the way a user
// answers them: it waits for the window (found by its title), reads what it offers, types a
// name into the file name field and presses Open, or presses Cancel or OK. Needs a display
// (under wine, the one scripts/with-wine.sh provides).
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/Dialogs.h"
#include "platform/FileInput.h"

namespace kv9 {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Control identifiers of the common dialog's template.
constexpr int kFileTypeList = 0x470; // cmb1
constexpr int kFileNameCombo = 0x47c; // cmb13
constexpr int kFileNameEdit = 0x480;  // edt1

struct Answer {
    std::wstring name; // typed into the file name field; empty: Cancel
    std::string title; // the dialog's window text, as seen
    std::vector<std::string> types; // the file type list, as offered
};

// Finds the dialog by its title and answers it. Runs on its own thread.
void answerDialog(const char* title, Answer& answer, std::atomic<bool>& done)
{
    HWND dialog = nullptr;
    for (int i = 0; i < 1000 && dialog == nullptr && !done; ++i) {
        dialog = FindWindowA(nullptr, title);
        if (dialog == nullptr) Sleep(10);
    }
    if (dialog == nullptr) return;
    Sleep(200); // the dialog fills its lists after it shows
    char text[512] = {};
    GetWindowTextA(dialog, text, sizeof text);
    answer.title = text;
    HWND types = GetDlgItem(dialog, kFileTypeList);
    const int count = types ? int(SendMessageA(types, CB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        char entry[256] = {};
        SendMessageA(types, CB_GETLBTEXT, WPARAM(i), LPARAM(entry));
        answer.types.push_back(entry);
    }
    if (answer.name.empty()) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    HWND field = GetDlgItem(dialog, kFileNameCombo);
    if (field == nullptr) field = GetDlgItem(dialog, kFileNameEdit);
    SetWindowTextW(field, answer.name.c_str());
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    // Whatever the dialog shows instead of closing (a complaint about the name) is cancelled,
    // so a wrong answer fails the test instead of waiting for a user.
    for (int i = 0; i < 300 && !done; ++i) {
        Sleep(10);
        if (HWND left = FindWindowA("#32770", nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(left, &process);
            if (process == GetCurrentProcessId()) PostMessageA(left, WM_COMMAND, IDCANCEL, 0);
        }
    }
}

// A folder's full Windows path: the dialog takes no path in another system's form.
fs::path windowsPath(const fs::path& path)
{
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.wstring().c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? fs::path(std::wstring(full, n)) : path;
}

class Win32Dialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = windowsPath(fs::path(::testing::TempDir()) / "kv9-win32-dialog");
        fs::remove_all(folder);
        fs::create_directories(folder);
        bank = (folder / "bank.sf2").string();
        std::ofstream(bank, std::ios::binary) << "RIFF";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Shows the dialog with the SoundFont file types while `answer` is given.
    int show(Answer& answer, const char* title, char* path, std::size_t capacity)
    {
        const FileType typesOffered[] = {{"Soundfont 2(*.sf2)", "*.sf2"},
                                         {"All Files(*.*)", "*.*"}};
        OpenFileRequest request;
        request.title = title;
        request.types = typesOffered;
        request.typeCount = 2;
        request.defaultExtension = "sf2";
        request.initialPath = "";
        std::atomic<bool> done{false};
        std::thread user(answerDialog, title, std::ref(answer), std::ref(done));
        const int result = showOpenFileDialog(request, path, capacity);
        done = true;
        user.join();
        return result;
    }

    fs::path folder;
    std::string bank;
};

TEST_F(Win32Dialog, AChosenFileComesBackWithItsFullPath)
{
    Answer answer;
    answer.name = fs::path(bank).wstring();
    char path[260] = "unchanged";
    ASSERT_EQ(show(answer, "kv-9: where is bank.sf2 ?", path, sizeof path), 0);
    EXPECT_EQ(answer.title, "kv-9: where is bank.sf2 ?");
    EXPECT_EQ(answer.types, (std::vector<std::string>{"Soundfont 2(*.sf2)", "All Files(*.*)"}));
    EXPECT_EQ(fs::path(path), fs::path(bank));
    // The dialog leaves the process's current folder where it was.
    EXPECT_NE(fs::current_path(), folder);
}

TEST_F(Win32Dialog, CancelLeavesThePathAsItWas)
{
    Answer answer; // no name: Cancel
    char path[260] = "unchanged";
    EXPECT_EQ(show(answer, "kv-9 cancel test", path, sizeof path), -1);
    EXPECT_STREQ(path, "unchanged");
    EXPECT_FALSE(answer.title.empty()) << "the dialog was never shown";
}

TEST_F(Win32Dialog, ANameTheCodePageCannotHoldNamesNoFile)
{
    // A file whose name has a character outside the ANSI code page, next to the file a
    // "best fit" of that character would name.
    const std::wstring wideName = (folder / L"b\u0416nk.sf2").wstring();
    HANDLE h = CreateFileW(wideName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    if (GetACP() == 65001) GTEST_SKIP() << "the ANSI code page is UTF-8: every name fits";
    Answer answer;
    answer.name = wideName;
    char path[260] = "unchanged";
    ASSERT_EQ(show(answer, "kv-9 code page test", path, sizeof path), 0);
    EXPECT_NE(std::strchr(path, '?'), nullptr) << path;
    EXPECT_EQ(openFileForReading(path), kInvalidFile);
}

TEST_F(Win32Dialog, APathLongerThanTheBufferIsRefused)
{
    Answer answer;
    answer.name = fs::path(bank).wstring();
    char path[8] = "short";
    EXPECT_EQ(show(answer, "kv-9 short buffer test", path, sizeof path), -1);
    EXPECT_STREQ(path, "short");
}

TEST(Win32MessageBox, TheFileSlotsMessageShowsWithTheSystemsCaption)
{
    // No caption given: the system's own ("Error"); the text as it stands; OK answers.
    std::string shown;
    std::atomic<bool> done{false};
    std::thread user([&] {
        HWND box = nullptr;
        for (int i = 0; i < 1000 && box == nullptr && !done; ++i) {
            box = FindWindowA("#32770", "Error");
            if (box == nullptr) Sleep(10);
        }
        if (box == nullptr) return;
        char text[256] = {};
        GetDlgItemTextA(box, 0xffff, text, sizeof text); // the message box's text control
        shown = text;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    MessageRequest request;
    request.text = "File Open Error";
    request.caption = nullptr;
    request.icon = MessageIcon::warning;
    request.buttons = MessageButtons::ok;
    const MessageAnswer answer = showMessageBox(request);
    done = true;
    user.join();
    EXPECT_EQ(answer, MessageAnswer::ok);
    EXPECT_EQ(shown, "File Open Error");
}

} // namespace
} // namespace kv9

#endif
