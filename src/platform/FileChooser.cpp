/*
 * Turns a stored filter block and extension into a dialog request and hands back the chosen path.
 * The filter is one owned heap block of zero-terminated strings, and openFile passes pointers into
 * it rather than copies. It must therefore not be replaced while a dialog is open.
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
// Counts every terminator: 19 + 6 for the first pair, 15 + 4 for the second, then the two closing
// zeros, 46 in all.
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
    char* copy = new (std::nothrow) char[static_cast<std::size_t>(length)];
    if (!copy) return;
    std::memcpy(copy, bytes, static_cast<std::size_t>(length));
    // Freed only after the copy is complete, so a failed allocation keeps the old filter and
    // `bytes` may point into it.
    delete[] filter_;
    filter_ = copy;
    filterLength_ = length;
}

void FileChooser::setDefaultExtension(const char* text)
{
    if (!text) return;
    // Stops after 8 characters, leaving the ninth byte for the terminator: "soundfont" is kept as
    // "soundfon".
    const std::size_t length = strnlen(text, kDefaultExtensionLength);
    std::memcpy(defaultExtension_, text, length);
    defaultExtension_[length] = '\0';
}

void FileChooser::setUpForSoundFonts()
{
    setFilter(kSoundFontFilter, sizeof kSoundFontFilter);
    setDefaultExtension("sf2");
}

int FileChooser::openFile(char* path, const char* title, void* ownerWindow)
{
    if (!path) return -1;

    // The file types, read from the filter block without ever passing its end: a pair whose
    // text runs to the end of the block without a terminator is not offered.
    platform::FileType types[kMaxFileTypes];
    int typeCount = 0;
    int at = 0;
    auto text = [&](const char*& out) {
        const void* end =
            std::memchr(filter_ + at, 0, static_cast<std::size_t>(filterLength_ - at));
        if (!end) return false;
        out = filter_ + at;
        at = static_cast<int>(static_cast<const char*>(end) - filter_) + 1;
        return true;
    };
    // An empty description ends the list. For the SoundFont block `at` moves 0, 19, 25, 40, 44 and
    // stops on the zero there with two types. Without a stored filter the length is 0 and nothing
    // is read.
    while (typeCount < kMaxFileTypes && at < filterLength_ && filter_[at] != '\0') {
        const char* description;
        const char* pattern;
        if (!text(description) || at >= filterLength_ || !text(pattern)) break;
        types[typeCount++] = {description, pattern};
    }

    char shownTitle[kMaxDialogTitleLength + 1];
    const char* source = title ? title : "";
    const std::size_t titleLength = strnlen(source, kMaxDialogTitleLength);
    std::memcpy(shownTitle, source, titleLength);
    shownTitle[titleLength] = '\0';

    char proposed[kPathLength];
    const std::size_t proposedLength = strnlen(path, kPathLength - 1);
    std::memcpy(proposed, path, proposedLength);
    proposed[proposedLength] = '\0';

    platform::OpenFileRequest request;
    request.title = shownTitle;
    request.types = types;
    request.typeCount = typeCount;
    request.defaultExtension = defaultExtension_;
    request.initialPath = proposed;
    request.owner = ownerWindow;

    // A separate buffer, so `path` stays untouched unless the dialog succeeds.
    char chosen[kPathLength];
    if (platform::showOpenFileDialog(request, chosen, sizeof chosen) != 0) return -1;
    chosen[kPathLength - 1] = '\0';
    std::memcpy(path, chosen, strlen(chosen) + 1);
    return 0;
}

} // namespace kv9
