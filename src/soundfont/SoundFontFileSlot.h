// The bank file slot the plug-in puts into the voice manager: a SoundFontFile that always
// probes a file before loading it, tells the user why a bank they asked for could not be
// loaded, and makes bank LSB values irrelevant (every preset query uses bank LSB 0).
//
// Only a load the user started in the editor may show anything: a restore, automation, the
// loader thread or an offline render never opens a message box (nobody may be there to answer,
// and the thread it would hold may be the host's). A bank that is missing on a restore is shown
// as missing in the editor, which offers to locate it (the slot never asks by itself).
//
// The slot does not know the plug-in class: it reaches the editor through FileSlotOwner, which
// the plug-in implements.
#pragma once

#include <cstdint>
#include <string>

#include "Capacities.h"
#include "soundfont/SoundFontFile.h"
#include "soundfont/Streams.h"

namespace kv9 {

// The message that tells the user why a bank did not load: "File Read Error", "Memory Empty
// Error" or "File Open Error", followed on a second line by the file's name and what it could
// not be read for when there is more to say (detail: the file object's loadFailure()). A bank
// whose memory could not be had in a host of addressBits 32 is said to be too large for a
// 32-bit host. Thread: the loading thread.
std::string loadFailureMessage(int result, const char* path, const char* detail, int addressBits);

// What a file slot needs from the plug-in that holds it. Every operation is called on the
// thread that loads the bank (the host's thread that sets the file parameter or restores a
// chunk, or the plug-in's loader thread for automation), possibly while the audio thread renders
// and while the editor runs on its own thread, so an implementation answers from state that is safe
// to read there.
class FileSlotOwner {
public:
    // True while the load is one the user started in the editor (and the editor exists): only
    // then does the slot show its messages.
    virtual bool hasEditor() const = 0;
    // The editor's window, the parent of the slot's message boxes; null while it is closed.
    virtual void* editorWindow() const = 0;
    // Shows a load failure's message to the user, in a box owned by the editor's window (no
    // owner while it is closed); called only while hasEditor() is true. The default shows the
    // platform's message box with editorWindow() as its owner.
    virtual void showMessage(const char* message);

protected:
    ~FileSlotOwner() = default; // the slot never deletes its owner
};

class SoundFontFileSlot : public SoundFontFile {
public:
    SoundFontFileSlot() = default;

    // Host thread, right after the slot is created. The owner is not owned and must outlive
    // the slot; null (the state at construction) means no messages and no locate dialog.
    void setOwner(FileSlotOwner* owner) { owner_ = owner; }
    FileSlotOwner* owner() const { return owner_; }

    // Host thread (the thread that loads the bank); blocks while a message waits for the user.
    // `path` is the caller's buffer of kPathLength bytes (the program state's path of the
    // slot). A buffer without a terminator within those bytes names no file that fits and is
    // refused as a file that cannot be opened (cut short it could name another bank). The file
    // is probed, then loaded. Every failure unloads the slot (the bank held before too) and tells
    // the user when the owner allows it (loadFailureMessage): Result::readError "File Read
    // Error", Result::blockAllocationFailed "Memory Empty Error", any other code "File Open
    // Error". Result::ok, or the code of the failure (Result::openFailed when the file could not
    // be opened).
    int open(char* path);
    // The same on a name the slot may not write to (a load through the SoundFontFile
    // interface); a name longer than kPathLength - 1 characters is refused whole.
    int open(const char* name) override;

    // The preset queries of SoundFontFile with bank LSB 0, whatever bankLsb says; -1 without a
    // parser. Thread: as SoundFontFile (host, or audio for a program change).
    int findPreset(int bank, int bankLsb, int program, int drum,
                   std::uint16_t* outIndex) const override;
    int presetName(int bank, int bankLsb, int program, int drum, char* destination) const override;
    int buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                     Region* regions, int* outCount, int capacity,
                     char* nameDestination) const override;

    // Host thread. The path of the bank the slot holds; empty while nothing is loaded.
    const char* loadedPath() const { return loadedPath_.c_str(); }

private:
    int openTerminated(const char* path);
    void tellUser(const char* message) const;

    FileSlotOwner* owner_ = nullptr; // not owned
    FilePath loadedPath_;
};

} // namespace kv9
