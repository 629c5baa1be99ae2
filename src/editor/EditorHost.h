// What the editor needs from the plug-in it edits. The editor sits above the toolkit and the
// platform layer but below the plug-in, so it declares this interface itself and the plug-in
// implements it; the editor never sees the plug-in's classes.
#pragma once

#include <string>
#include <vector>

#include "Capacities.h"
#include "parameters/ParameterIndex.h"

namespace kv9 {

// Bytes of the texts fileEntryText and programEntryText write: "%d: " and a name of up to 127
// characters.
constexpr int kEditorEntryTextSize = 144;

class EditorHost {
public:
    // Any thread. The stored value of parameter `index` (0 for an index without a parameter).
    virtual float getParameter(int index) = 0;
    // Editor thread. Sets the parameter and tells the host that the user changed it.
    virtual void setParameterAutomated(int index, float value) = 0;
    // Editor thread. A knob drag begins or ends: hosts record the values between as one
    // gesture.
    virtual void beginEdit(int index) = 0;
    virtual void endEdit(int index) = 0;
    // Any thread. True between the host's resume and suspend.
    virtual bool isResumed() = 0;
    // Editor thread. The VST version the plug-in reports (2300 for 2.3).
    virtual int getVstVersion() = 0;

    // Editor thread. The number of file slots; slot numbers below it name a slot.
    virtual int fileSlotCount() = 0;
    // Editor thread. "<slot>: <file name>" while the slot holds a file, else "-----"; `text`
    // holds kEditorEntryTextSize bytes.
    virtual void fileEntryText(char* text, int slot) = 0;
    // Editor thread. "<program>: <preset name>" of the slot's bank for (bank, program) among
    // the drum presets when `drum` is above 0, else the melodic ones; 0 when the preset exists,
    // -1 when it does not (the name is then "-----"). `text` (kEditorEntryTextSize bytes) may
    // be null.
    virtual int programEntryText(char* text, int drum, int bank, int program, int slot) = 0;
    // Editor thread. Stores `path` as the slot's file path; nothing is loaded.
    virtual void setFilePath(const char* path, int slot) = 0;
    // Editor thread: the user chose `path` for the slot. It is stored and loaded; the bank the
    // slot holds plays until the new one replaces it (or the load fails), and the file
    // parameter's new value reaches the host as automation.
    virtual void openFile(const char* path, int slot)
    {
        setParameterAutomated(kParamFile + slot, 0.0f);
        setFilePath(path, slot);
        setParameterAutomated(kParamFile + slot, 1.0f);
    }
    // Editor thread. True while the slot's bank is wanted but its file is missing (a restored
    // state names a bank that is not where it was); `path` (kPathLength bytes, may be null)
    // then receives the stored path. The editor offers to locate it.
    virtual bool missingFile(int slot, char* path) { return false; }
    // Editor thread. How far a bank load running on any thread has come, 0 to 100 (percent);
    // -1 while none runs. fileEntryText shows it meanwhile.
    virtual int loadingPercent() { return -1; }
    // Any thread. The part's program is sent to its channel again at the next application.
    virtual void resendProgram(int channel) = 0;

    // The list of banks loaded most recently, newest first, as it was at one moment: a bank
    // loaded on another thread meanwhile changes the next copy, never this one.
    struct RecentFileList {
        static constexpr int kCapacity = 5;
        static constexpr int kNameSize = 64; // display name bytes, terminator included
        int count = 0;                       // 0 to kCapacity
        char displayNames[kCapacity][kNameSize] = {};
        char paths[kCapacity][kPathLength] = {};
    };

    // One preset of the slot's bank, as the browser lists it.
    struct PresetEntry {
        int bank;
        int program;
        std::string name; // as stored
    };
    // Editor thread. Every preset of the slot's bank for banks 0 to 127 and programs 0 to 127,
    // among the drum presets when `drum` is above 0, in rising bank and program order. This
    // one asks programEntryText for each; the plug-in answers in one pass.
    virtual std::vector<PresetEntry> presetList(int drum, int slot)
    {
        std::vector<PresetEntry> list;
        char text[kEditorEntryTextSize];
        for (int bank = 0; bank < 128; ++bank)
            for (int program = 0; program < 128; ++program)
                if (programEntryText(text, drum, bank, program, slot) == 0) {
                    text[sizeof text - 1] = 0;
                    const char* name = text;
                    while (*name != 0 && *name != ':')
                        ++name;
                    if (*name == ':') name += name[1] == ' ' ? 2 : 1;
                    list.push_back({bank, program, name});
                }
        return list;
    }

    // What the loaded bank says of itself: its name (INAM), copyright (ICOP) and comment (ICMT)
    // as stored, each empty when the bank has none or no bank is loaded.
    struct BankInfo {
        std::string name;
        std::string copyright;
        std::string comment;
    };
    // Editor thread. The bank info of slot `slot`.
    virtual BankInfo bankInfo(int slot)
    {
        (void)slot;
        return {};
    }

    // Editor thread. Fills `list` with the recent files, names and paths taken together.
    virtual void recentFileList(RecentFileList& list) = 0;

    // Editor thread. The editor's native window while it is open, null after it closed: the
    // owner of the messages the plug-in shows.
    virtual void setEditorWindow(void* window) = 0;

protected:
    ~EditorHost() = default; // the editor never deletes the plug-in
};

} // namespace kv9
