// The bank file slot the plug-in puts into the voice manager: a SoundFontFile that always
// probes a file before loading it, tells the user why a bank could not be loaded, asks where a
// bank is when a program being restored names a file that is no longer where it was, and makes
// bank LSB values irrelevant (every preset query uses bank LSB 0).
//
// The slot does not know the plug-in class: it reaches the editor, the program-restore flag and
// the file chooser through FileSlotOwner, which the plug-in implements.
#pragma once

#include <cstdint>
#include <string>

#include "Capacities.h"
#include "soundfont/SoundFontFile.h"
#include "soundfont/Streams.h"

namespace kv9 {

class FileChooser;

// The message that tells the user why a bank did not load: "File Read Error", "Memory Empty
// Error" or "File Open Error", followed on a second line by the file's name and what it could
// not be read for when there is more to say (detail: the file object's loadFailure()). A bank
// whose memory could not be had in a host of addressBits 32 is said to be too large for a
// 32-bit host. Thread: the loading thread.
std::string loadFailureMessage(int result, const char* path, const char* detail, int addressBits);

// How many locate dialogs one load offers at most when every file the user chooses cannot be
// opened either (a file that vanishes between the choice and the load); each nested load asks
// again, and the chain ends here instead of growing without bound.
constexpr int kMaxLocateAttempts = 4;

// What a file slot needs from the plug-in that holds it. Every operation is called on the
// thread that loads the bank (the host's thread that sets the file parameter or restores a
// chunk, or the plug-in's loader thread for automation), possibly while the audio thread renders
// and while the editor runs on its own thread, so an implementation answers from state that is safe
// to read there.
class FileSlotOwner {
public:
    // True while the plug-in has an editor; only then does the slot show its messages.
    virtual bool hasEditor() const = 0;
    // The editor's window, the parent of the slot's message boxes; null while it is closed.
    virtual void* editorWindow() const = 0;
    // True while a stored program is being re-applied (a restored chunk, setProgram): the only
    // time the slot asks the user where a missing bank is.
    virtual bool isLoadingProgram() const = 0;
    // The plug-in's file chooser, set up for SoundFont banks; the locate dialog runs through it.
    virtual FileChooser& fileChooser() = 0;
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

    // Host thread (the thread that loads the bank); blocks while a message or the locate
    // dialog waits for the user. `path` is the caller's buffer of kPathLength bytes (the
    // program state's path of the slot); it is read only within those bytes, so a path without
    // terminator is taken cut to kPathLength - 1 characters. The file is probed, then loaded.
    // A file that cannot be opened is offered to the locate dialog while a program is being
    // restored: when the user chooses a file that loads, its location is written into `path`
    // (terminated) and the result is 0; otherwise `path` keeps what it held. Every failure
    // unloads the slot (the bank held before too) and tells the user when an editor exists:
    // Result::readError "File Read Error", Result::blockAllocationFailed "Memory Empty Error",
    // any other code "File Open Error". Result::ok, or the code of the failure
    // (Result::openFailed when the file could not be opened, even after the dialog).
    int open(char* path);
    // The same on a name the slot may not write to (a load through the SoundFontFile
    // interface). A location chosen in the locate dialog is loaded and kept in loadedPath(), but
    // the caller's text is left alone.
    int open(const char* name) override;

    // Host thread. Asks the user where the bank named by `path` (kPathLength bytes, read only
    // within them) is, with the title "kv-9: where is <file name> ?". Only while the owner is
    // restoring a program: otherwise (or without an owner) -1 and nothing is shown. 0 when a
    // file was chosen (its location is then in `path`), -1 when the user cancelled.
    int locateFile(char* path);

    // The preset queries of SoundFontFile with bank LSB 0, whatever bankLsb says; -1 without a
    // parser. Thread: as SoundFontFile (host, or audio for a program change).
    int findPreset(int bank, int bankLsb, int program, int drum,
                   std::uint16_t* outIndex) const override;
    int presetName(int bank, int bankLsb, int program, int drum, char* destination) const override;
    int buildRegions(int bank, int bankLsb, int program, int drum, float outputRate,
                     Region* regions, int* outCount, int capacity,
                     char* nameDestination) const override;

    // Host thread. The path of the bank the slot holds (the one chosen in the locate dialog
    // when the user chose one); empty while nothing is loaded.
    const char* loadedPath() const { return loadedPath_.c_str(); }

private:
    int openWithin(char* path, int attemptsLeft);
    void tellUser(const char* message) const;

    FileSlotOwner* owner_ = nullptr; // not owned
    FilePath loadedPath_;
};

} // namespace kv9
