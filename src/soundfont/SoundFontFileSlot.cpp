#include "soundfont/SoundFontFileSlot.h"

#include <cstdio>
#include <cstring>

#include "Capacities.h"
#include "platform/Dialogs.h"
#include "soundfont/ResultCodes.h"

namespace kv9 {

namespace {

const char* messageFor(int result)
{
    switch (result) {
    case BankResult::readError:
        return "File Read Error";
    case BankResult::blockAllocationFailed:
        return "Memory Empty Error";
    default:
        return "File Open Error";
    }
}

} // namespace

int SoundFontFileSlot::open(char* path)
{
    if (path != nullptr && std::memchr(path, 0, kPathLength) == nullptr) {
        close();
        loadedPath_.assign(nullptr);
        tellUser(messageFor(BankResult::openFailed));
        return BankResult::openFailed;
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
        tellUser(messageFor(BankResult::openFailed));
        return BankResult::openFailed;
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
    if (result == BankResult::ok) result = SoundFontFile::open(name.c_str());
    if (result == BankResult::ok) {
        loadedPath_.assign(name.c_str());
        return BankResult::ok;
    }
    tellUser(messageFor(result));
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
