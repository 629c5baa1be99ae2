#include "soundfont/SoundFontFileSlot.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Capacities.h"
#include "platform/Dialogs.h"
#include "soundfont/ResultCodes.h"

namespace kv9 {

namespace {

const char* messageFor(int result)
{
    switch (result) {
    case Result::readError:
        return "File Read Error";
    case Result::blockAllocationFailed:
        return "Memory Empty Error";
    default:
        return "File Open Error";
    }
}

} // namespace

std::string loadFailureMessage(int result, const char* path, const char* detail, int addressBits)
{
    std::string text = messageFor(result);
    try {
        char fileName[kFileNameLength];
        fileNameOf(path ? path : "", fileName);
        // A bank that does not fit what is left of a 32-bit host's address space may well load
        // in a 64-bit one: the user is told so.
        if (result == Result::blockAllocationFailed && addressBits <= 32)
            return text + "\n" + fileName + ": the bank is too large for a 32-bit host";
        if (detail && detail[0] != 0)
            return fileName[0] != 0 ? text + "\n" + fileName + ": " + detail : text + "\n" + detail;
    } catch (const std::bad_alloc&) {
        // The short message alone.
    }
    return text;
}

int SoundFontFileSlot::open(char* path)
{
    if (path != nullptr && std::memchr(path, 0, kPathLength) == nullptr) {
        close();
        loadedPath_.assign(nullptr);
        tellUser(messageFor(Result::openFailed));
        return Result::openFailed;
    }
    return openTerminated(path);
}

int SoundFontFileSlot::open(const char* name)
{
    // A name longer than the slot's path holds is refused whole: cut short, it could name
    // another file.
    if (name != nullptr && std::strlen(name) >= static_cast<std::size_t>(kPathLength)) {
        close();
        loadedPath_.assign(nullptr);
        tellUser(messageFor(Result::openFailed));
        return Result::openFailed;
    }
    return openTerminated(name);
}

int SoundFontFileSlot::openTerminated(const char* path)
{
    loadedPath_.assign(nullptr);
    const FilePath name(path);
    // Probing unloads whatever the slot held, and leaves the probe state at 0 for a bank, so
    // the load below goes straight to the parser.
    int result = probe(name.c_str());
    if (result == Result::ok) result = SoundFontFile::open(name.c_str());
    if (result == Result::ok) {
        loadedPath_.assign(name.c_str());
        return Result::ok;
    }
    // A load told to stop was replaced by the user's next step: there is nothing to tell.
    if (owner_ && owner_->hasEditor() && result != Result::cancelled) {
        try {
            const std::string message = loadFailureMessage(result, name.c_str(), loadFailure(),
                                                           static_cast<int>(sizeof(void*) * 8));
            tellUser(message.c_str());
        } catch (const std::bad_alloc&) {
            tellUser(messageFor(result));
        }
    }
    return result;
}

void FileSlotOwner::showMessage(const char* message)
{
    platform::MessageRequest request;
    request.text = message;
    request.caption = nullptr; // the system's default caption
    request.icon = platform::MessageIcon::warning;
    request.buttons = platform::MessageButtons::ok;
    request.owner = editorWindow();
    platform::showMessageBox(request);
}

void SoundFontFileSlot::tellUser(const char* message) const
{
    if (!owner_ || !owner_->hasEditor()) return;
    owner_->showMessage(message);
}

int SoundFontFileSlot::findPreset(int bank, int, int program, int drum,
                                  std::uint16_t* outIndex) const
{
    return SoundFontFile::findPreset(bank, 0, program, drum, outIndex);
}

int SoundFontFileSlot::presetName(int bank, int, int program, int drum, char* destination) const
{
    return SoundFontFile::presetName(bank, 0, program, drum, destination);
}

int SoundFontFileSlot::buildRegions(int bank, int, int program, int drum, float outputRate,
                                    Region* regions, int* outCount, int capacity,
                                    char* nameDestination) const
{
    return SoundFontFile::buildRegions(bank, 0, program, drum, outputRate, regions, outCount,
                                       capacity, nameDestination);
}

} // namespace kv9
