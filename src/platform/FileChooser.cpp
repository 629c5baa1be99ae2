/*
 * Turns a packed filter block, an extension and the caller's path into a dialog request, and
 * writes the path back only when a file was chosen. The blocking call and the begin and poll pair
 * share one preparation step. The request borrows the filter and extension texts, so neither may
 * change while it is being read.
 */
#include "platform/FileChooser.h"

#include <cstring>
#include <new>

#include "platform/Dialogs.h"

namespace kv9 {
namespace {

// Each block ends in the extra zero of the form and the literal's own terminator.
constexpr char kAllFilesFilter[] = "All Files(*.*)\0*.*\0\0";
constexpr char kSoundFontFilter[] = "Soundfont 2(*.sf2)\0*.sf2\0All Files(*.*)\0*.*\0\0";
// The four texts take 19, 6, 15 and 4 bytes with their zeros, 44 in all; the extra zero and the
// literal's terminator make 46.
static_assert(sizeof kSoundFontFilter == 46);

} // namespace

FileChooser::FileChooser()
{
    setFilter(kAllFilesFilter, sizeof kAllFilesFilter);
}

FileChooser::~FileChooser()
{
    delete[] filter_;
}

void FileChooser::setFilter(const char* bytes, int length)
{
    if (!bytes || length <= 0) return;
    // Copying before the old block is freed keeps the old filter when memory runs out, and lets
    // bytes point into that block.
    char* copy = new (std::nothrow) char[static_cast<std::size_t>(length)];
    if (!copy) return;
    std::memcpy(copy, bytes, static_cast<std::size_t>(length));
    delete[] filter_;
    filter_ = copy;
    filterLength_ = length;
}

void FileChooser::setDefaultExtension(const char* text)
{
    if (!text) return;
    // Index 8 is left for the terminator: "soundfont" is kept as "soundfon".
    const std::size_t length = strnlen(text, kDefaultExtensionLength);
    std::memcpy(defaultExtension_, text, length);
    defaultExtension_[length] = '\0';
}

void FileChooser::setUpForSoundFonts()
{
    setFilter(kSoundFontFilter, sizeof kSoundFontFilter);
    setDefaultExtension("sf2");
}

// Its request member points into its own arrays, so it must stay in place, uncopied, until the
// dialog call returns.
struct FileChooser::Request {
    platform::FileType types[kMaxFileTypes];
    char title[kMaxDialogTitleLength + 1];
    char proposed[kPathLength];
    platform::OpenFileRequest request;
};

void FileChooser::prepare(Request& out, const char* path, const char* title,
                          void* ownerWindow) const
{
    // The file types, read from the filter block without ever passing its end: a pair whose
    // text runs to the end of the block without a terminator is not offered.
    int typeCount = 0;
    int at = 0;
    auto text = [&](const char*& result) {
        const void* end =
            std::memchr(filter_ + at, 0, static_cast<std::size_t>(filterLength_ - at));
        if (!end) return false;
        result = filter_ + at;
        at = static_cast<int>(static_cast<const char*>(end) - filter_) + 1;
        return true;
    };
    // For the SoundFont block the offset goes 0, 19, 25, 40, 44, and the zero at 44 ends the loop
    // with two types. A null filter has length 0 and is never read.
    while (typeCount < kMaxFileTypes && at < filterLength_ && filter_[at] != '\0') {
        const char* description;
        const char* pattern;
        // A description that ends on the block's last byte has no pattern, so the pair is dropped.
        if (!text(description) || at >= filterLength_ || !text(pattern)) break;
        out.types[typeCount++] = {description, pattern};
    }

    const char* source = title ? title : "";
    const std::size_t titleLength = strnlen(source, kMaxDialogTitleLength);
    std::memcpy(out.title, source, titleLength);
    out.title[titleLength] = '\0';

    const std::size_t proposedLength = strnlen(path, kPathLength - 1);
    std::memcpy(out.proposed, path, proposedLength);
    out.proposed[proposedLength] = '\0';

    out.request.title = out.title;
    out.request.types = out.types;
    out.request.typeCount = typeCount;
    out.request.defaultExtension = defaultExtension_;
    out.request.initialPath = out.proposed;
    out.request.owner = ownerWindow;
}

int FileChooser::openFile(char* path, const char* title, void* ownerWindow)
{
    if (!path) return -1;
    Request prepared;
    prepare(prepared, path, title, ownerWindow);
    char chosen[kPathLength];
    if (platform::showOpenFileDialog(prepared.request, chosen, sizeof chosen) != 0) return -1;
    // Bounds the strlen below even if a handler left the buffer without a terminator.
    chosen[kPathLength - 1] = '\0';
    std::memcpy(path, chosen, strlen(chosen) + 1);
    return 0;
}

FileChooser::DialogStatus FileChooser::beginOpenFile(char* path, const char* title,
                                                     void* ownerWindow)
{
    if (dialog_.isRunning()) return DialogStatus::running;
    if (!path) return DialogStatus::cancelled;
    Request prepared;
    prepare(prepared, path, title, ownerWindow);
    char chosen[kPathLength];
    const DialogStatus status = dialog_.open(prepared.request, chosen, sizeof chosen);
    if (status == DialogStatus::chosen) {
        chosen[kPathLength - 1] = '\0';
        std::memcpy(path, chosen, strlen(chosen) + 1);
    }
    return status;
}

FileChooser::DialogStatus FileChooser::pollOpenFile(char* path)
{
    char chosen[kPathLength];
    const DialogStatus status = dialog_.poll(chosen, sizeof chosen);
    if (status == DialogStatus::chosen) {
        // The poll has already used up the answer, so with a null path the choice is dropped.
        if (!path) return DialogStatus::cancelled;
        chosen[kPathLength - 1] = '\0';
        std::memcpy(path, chosen, strlen(chosen) + 1);
    }
    return status;
}

} // namespace kv9
