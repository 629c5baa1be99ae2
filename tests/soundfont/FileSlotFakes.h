// Stand-ins for what a file slot talks to: a scripted dialog handler that records every message
// box and open-file dialog, an owner whose editor and restore flag a test sets, a temporary
// folder for the files of a case, and a path buffer of the program state's size.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Capacities.h"
#include "platform/Dialogs.h"
#include "platform/FileChooser.h"
#include "soundfont/SoundFontFileSlot.h"

namespace kv9::test {

inline void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A folder of its own for one test, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        root_ = ::testing::TempDir() + "kv9-slot-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + "/";
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& relative) const { return root_ + relative; }

private:
    std::string root_;
};

// The program state's path field: kPathLength bytes, compared byte for byte.
class PathBuffer {
public:
    explicit PathBuffer(const std::string& text)
    {
        std::fill(std::begin(bytes_), std::end(bytes_), '#'); // what lies after the terminator
        const std::size_t n = std::min(text.size(), sizeof bytes_ - 1);
        std::memcpy(bytes_, text.data(), n);
        bytes_[n] = 0;
    }
    char* data() { return bytes_; }
    std::string text() const { return std::string(bytes_, strnlen(bytes_, sizeof bytes_)); }
    bool operator==(const PathBuffer& other) const
    {
        return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
    }
    friend std::ostream& operator<<(std::ostream& out, const PathBuffer& p)
    {
        return out << '"' << p.text() << '"';
    }

private:
    char bytes_[kPathLength];
};

// Answers the open-file dialogs from a script and records every dialog and message box. It is
// installed for its lifetime.
class ScriptedDialogs : public platform::DialogHandler {
public:
    struct Message {
        std::string text;
        bool hasCaption;
        platform::MessageIcon icon;
        platform::MessageButtons buttons;
        void* owner;
    };
    struct FileRequest {
        std::string title;
        std::string initialPath;
        std::string defaultExtension;
        void* owner;
    };

    ScriptedDialogs() { previous_ = platform::setDialogHandler(this); }
    ~ScriptedDialogs() override { platform::setDialogHandler(previous_); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    int openFile(const platform::OpenFileRequest& request, char* path,
                 std::size_t capacity) override
    {
        fileRequests.push_back(
            {request.title, request.initialPath, request.defaultExtension, request.owner});
        if (static_cast<int>(fileRequests.size()) > giveUpAfter) {
            ADD_FAILURE() << "the locate dialog keeps coming back";
            return -1;
        }
        if (choices.empty()) return -1;
        const std::optional<std::string> choice = choices.front();
        choices.pop_front();
        if (!choice || choice->size() + 1 > capacity) return -1;
        std::memcpy(path, choice->c_str(), choice->size() + 1);
        return 0;
    }

    platform::MessageAnswer message(const platform::MessageRequest& request) override
    {
        messages.push_back({request.text ? request.text : "(null)", request.caption != nullptr,
                            request.icon, request.buttons, request.owner});
        return platform::MessageAnswer::ok;
    }

    // The answers of the coming open-file dialogs: a path chosen, or nullopt for cancel. An
    // empty script cancels.
    std::deque<std::optional<std::string>> choices;
    int giveUpAfter = 1000;
    std::vector<FileRequest> fileRequests;
    std::vector<Message> messages;

private:
    platform::DialogHandler* previous_ = nullptr;
};

// The plug-in as a file slot sees it.
class FakeOwner : public FileSlotOwner {
public:
    bool hasEditor() const override { return editor; }
    void* editorWindow() const override { return window; }

    bool editor = true; // the load is one the user started in the editor
    int windowStandIn = 0;
    void* window = &windowStandIn;
};

} // namespace kv9::test
