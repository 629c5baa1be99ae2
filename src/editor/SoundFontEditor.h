// The plug-in's editor: the 380 x 212 panel with every control of the part, the program list,
// the File, Edit, Setup and Help menus, the about page and the standby page.
//
// Threads. open, close, idle, keys, the wheel and every control change run on the host's GUI
// thread. setParameter arrives on any thread (host automation, the audio thread mirroring MIDI,
// the editor's own changes) and flashActivity on the audio thread; neither touches a control:
// setParameter posts the value into a lock-free mailbox and flashActivity counts the flash in
// an atomic. The GUI thread applies both to the controls in idle, so the audio thread never
// waits, allocates or draws.
//
// Dialogs. The menu choice only records "Open" or a recent file and the next idle runs it,
// outside the toolkit's mouse handling. On Linux the open dialog runs beside the host's GUI
// thread, a child process that idle watches: editor and host keep drawing while it is up, and
// closing the editor ends it. Windows' dialog is modal and runs the host's messages, so a host
// may close the editor while it is up; the choice is then loaded all the same. The bank that
// plays stays until a file has been chosen. A recent file waits 300 ms between emptying the
// slot and loading.
//
// Host callbacks. Every handler may call into the host (automation, edit gestures), and a host
// may close the editor, or close it and open it again, from inside any of them: a handler holds
// the window it began in and touches the editor's controls only while that window still shows.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Capacities.h"
#include "editor/AboutPage.h"
#include "editor/ActivityDisplay.h"
#include "editor/EditorHost.h"
#include "editor/EditorPage.h"
#include "editor/PanelEditor.h"
#include "editor/PanelLayout.h"
#include "editor/ParameterMailbox.h"
#include "gui/CFrame.h"
#include "gui/PopupList.h"
#include "platform/FileChooser.h"

namespace kv9 {

namespace gui {
class CAnimKnob;
class CKickButton;
class COptionMenu;
class CParamDisplay;
} // namespace gui

class ActivityLed;
class KnobReadout;

class SoundFontEditor : public PanelEditor, public ActivityDisplay {
public:
    static constexpr int kProgramCount = 128;
    // The title of the open dialog: "%s: open soundfont 2 file ..." with the product name.
    static constexpr const char* kOpenTitleFormat = "%s: open soundfont 2 file ...";
    // The File menu's entry for a bank that is wanted but missing, and its dialog's title.
    static constexpr const char* kLocateEntryFormat = "Locate %s ...";
    static constexpr const char* kLocateTitleFormat = "%s: where is %s ?";

    // Construction thread. `effect` and `host` are the plug-in; neither is owned, both outlive
    // the editor.
    SoundFontEditor(AudioEffect* effect, EditorHost& host);
    ~SoundFontEditor() override;

    // ---- host side (GUI thread) ----
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    bool onKeyDown(const vst::VstKeyCode& key) override;
    bool onKeyUp(const vst::VstKeyCode& key) override;
    bool onWheel(float distance) override;

    // ---- plug-in side ----
    // Any thread. Recorded for the next idle; nothing while the window is closed.
    void setParameter(int index, float value) override;
    // Audio thread. Counted for the next idle when the panel shows and `part` is 0.
    void flashActivity(int part) override;

    // GUI thread.
    void showPage(int index) override;
    void selectPart(int base) override;
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
    void controlBeginEdit(gui::CControl* control) override;
    void controlEndEdit(gui::CControl* control) override;
    void controlHovered(gui::CControl* control, bool inside) override;
    // The first SoundFont bank (".sf2") among dropped files loads into the File menu's slot, as
    // a recent file does; a drop without one says why under "File Open Error".
    void onFilesDropped(const std::vector<std::string>& paths) override;
    // Whether `path` names a SoundFont 2 bank by its extension (".sf2", any case).
    static bool isBankPath(const std::string& path);

    // The window the next open makes (tests: a headless window whatever parent the host
    // passes); null restores the system's window inside the host's parent.
    void setWindowFactory(gui::CFrame::WindowFactory factory)
    {
        windowFactory = std::move(factory);
    }

    // The clock the LED's hold runs on (tests step it by hand); null restores the system's.
    using Clock = std::uint32_t (*)();
    void setClock(Clock clock);

    // ---- for tests and the README's picture (GUI thread) ----
    bool isOpen() const { return windowOpen.load(std::memory_order_acquire); }
    gui::COptionMenu* programMenu() const { return optionMenu(panel::kTagProgram); }
    gui::COptionMenu* bankMenu() const { return optionMenu(panel::kTagBank); }
    gui::COptionMenu* fileField() const { return optionMenu(panel::kTagFileField); }
    gui::COptionMenu* fileMenu() const { return optionMenu(panel::kTagFileMenu); }
    gui::COptionMenu* setupMenu() const { return optionMenu(panel::kTagSetupMenu); }
    gui::COptionMenu* helpMenu() const { return optionMenu(panel::kTagHelpMenu); }
    gui::COptionMenu* editMenu() const { return optionMenu(panel::kTagEditMenu); }
    // The option menu with tag `tag` (null for none or while closed).
    gui::COptionMenu* optionMenu(int tag) const;
    gui::CAnimKnob* knob(int parameter) const;
    // The readout over knob `parameter`'s label (null for none or while closed).
    KnobReadout* readout(int parameter) const
    {
        for (int i = 0; i < panel::kKnobCount; ++i)
            if (panel::kKnobs[i].parameter == parameter) return readouts[i];
        return nullptr;
    }
    // How long a knob's value shows after a change that is no drag (a wheel notch, a reset).
    static constexpr std::uint32_t kReadoutHoldMilliseconds = 1200;
    gui::CParamDisplay* display(int parameter) const;
    gui::CKickButton* button(int tag) const;
    ActivityLed* activityLed() const { return led; }
    AboutPage* aboutPage() const { return about.get(); }
    EditorPage* standbyPage() const { return standby.get(); }
    int programEntryCount() const { return entryCount; }
    int entryOfProgram(int program) const;
    int programOfEntry(int entry) const;
    int pendingRebuild() const { return listRebuild; }
    bool pendingSelection() const { return selectionStale != 0; }
    const char* proposedPath() const { return pathBuffer; }
    bool fileDialogUp() const { return chooser.isOpenFileRunning(); }

    // A program or file entry "<n>: <name>" with the name as written: UTF-8 when its bytes are
    // valid UTF-8, else Latin-1, control characters as spaces, "(no name)" for an empty name.
    // A text without the "<n>: " start is read the same way as a whole.
    static std::string readableEntry(const char* text);
    // What the file field shows while no bank is loaded.
    static constexpr const char* kNoBankText = "Drop .sf2 or File > Open";

private:
    enum class FileAction { none, open, recent, locate };

    // How a menu shows a value v of the parameter it follows.
    enum class Shows {
        nothing,      // the menu is set by the program list (the bank and program fields)
        entry,        // entry scaled(v, steps); a value that selects none leaves the menu as it is
        nearestEntry, // entry scaled(v, steps), the nearest end for a value beyond the ends
    };
    // What a change of the parameter a menu follows does to the program list.
    enum class ListChange { none, rebuild, rebuildKeepingShown, reselect };
    // One option menu of the panel: where it sits, what it lists, the parameter it writes and
    // shows, and what a choice does beyond that.
    struct MenuRow {
        int tag;
        panel::Rect rect;
        int bitmap = 0; // the field's picture; 0 for the menu bar's menus
        // A menu of the bar: it shows its title (entry 0), an entry is counted with the
        // separators before it, and a choice goes to `chosen` whatever was current.
        bool bar = false;
        bool multipleChecks = false; // check marks of their own, else the current entry's
        // The entries: `texts`; with a `format`, the steps + 1 numbers first, first + scale, ...
        std::span<const char* const> texts = {};
        const char* format = nullptr;
        int first = 0;
        int scale = 1;
        int parameter = -1; // the parameter the menu follows, -1 for none
        int steps = 0;      // a choice of entry k writes k / steps; 0: writes nothing
        Shows shows = Shows::nothing;
        ListChange list = ListChange::none;
        // What a choice does after the write: called with the entry chosen (null: nothing).
        void (SoundFontEditor::*chosen)(int entry) = nullptr;
        // Entry `checkedEntry` carries a check mark that shows the on/off parameter
        // `checkParameter` (-1 for none).
        int checkParameter = -1;
        int checkedEntry = -1;
    };
    static constexpr int kMenuCount = 14;
    static std::span<const MenuRow> menuRows();
    // The row of the menu with tag `tag`, its index in menuRows(), null or -1 for none.
    static const MenuRow* menuRow(int tag);
    static int menuIndex(int tag);
    // The value displays under the volume, pan and tune knobs.
    static constexpr int kDisplayCount = 3;
    // Index into the value displays of the one showing `parameter`, -1 for none.
    static int displayIndex(int parameter);

    // open's steps; false when a control could not be made.
    bool createControls();
    bool createFrame();
    gui::COptionMenu* addMenu(const MenuRow& row);
    bool addLed();
    bool createPages();
    // The knob `control` is, -1 for none.
    int knobIndex(const gui::CControl* control) const;
    // Shows the value of the knob being dragged, changed a moment ago or hovered, in that order,
    // and the labels of the others.
    void updateReadouts();
    // A change of parameter `index` to `value`, applied to the controls (GUI thread).
    void applyParameter(int index, float value);
    // The controls' part of applyParameter; false when no control shows the parameter.
    bool showParameter(int index, float value);
    // A choice in a menu: the parameter written, then the row's own step.
    void chooseInMenu(const MenuRow& row, int entry);
    // After a choice in a menu of the bar: its check marks show their parameters again, and
    // it shows its title.
    void resetBarMenu(const MenuRow& row, gui::COptionMenu& menu);
    // The rows' steps after a choice: the file field's slot brings the part's program again,
    // the program field's entry chooses the program.
    void chooseSlot(int entry);
    void chooseProgram(int entry);
    void applyFileParameter();
    void rebuildFileMenu();
    // The file name and extension at the end of `path` (after its last folder or drive).
    static const char* fileNameIn(const char* path);
    void rebuildProgramList();
    void syncSelection();
    void stepProgram(int delta, bool fromMenu);
    // The preset browser's list: every preset of the part's slot, "bank:program name", of the
    // melodic banks or (for a drum part) the kits; the part's own preset current.
    gui::PopupList presetList();
    // A preset chosen in the browser: its bank (when it differs) and program go out.
    void choosePreset(int bank, int program);
    // Marks the bank menu's entries of the banks that hold a preset of the part's type.
    void markBanks();
    void stepBank(bool up);
    bool handleKey(const vst::VstKeyCode& key);
    // Shift with one of the keys that step the program (either case).
    static bool isStepKey(const vst::VstKeyCode& key);
    // The entries such a key steps the program by, 0 for any other key.
    static int programStepOfKey(const vst::VstKeyCode& key);
    void chooseFileMenu(int entry);
    void chooseSetupMenu(int entry);
    void chooseHelpMenu(int entry);
    // Runs a recorded Open or recent-file choice (idle, GUI thread).
    void runFileAction();
    // Takes the answer of an open dialog that has ended (idle, GUI thread).
    void watchFileDialog();
    // Idle: the file field follows a bank load running on any thread.
    void followLoad();
    // Loads the file in pathBuffer into `slot`.
    void loadChosenFile(int slot);
    // Loads `path` into `slot`; the bank held plays until the new one replaces it.
    void loadFile(const char* path, int slot);
    // Ends the host's edit gestures still open.
    void endGestures();
    // The slot the File menu acts on: the part's bankL when it names a slot, else slot 0.
    int fileMenuSlot();
    // Parameter values as the panel reads them.
    int scaled(int parameter, int steps);
    void setMenuCurrent(gui::COptionMenu* menu, int index);
    void forgetControls();
    std::uint32_t now() const { return clock(); }

    EditorHost& host;
    FileChooser chooser;
    char pathBuffer[kPathLength] = {};

    // Controls: held by the frame while the window is open, null while it is closed.
    gui::CAnimKnob* knobs[panel::kKnobCount] = {};
    KnobReadout* readouts[panel::kKnobCount] = {};
    static constexpr int kReadoutHalfWidth = 22;
    static constexpr int kReadoutHeight = 11;
    int dragKnob = -1;
    int hoverKnob = -1;
    int changedKnob = -1;
    std::uint32_t changedAt = 0;
    gui::CParamDisplay* displays[kDisplayCount] = {};
    gui::COptionMenu* menus[kMenuCount] = {}; // those of menuRows(), in its order
    int loadPercentShown = -1;                // the load progress the file field shows, -1: none
    gui::CKickButton* buttons[panel::kButtonCount] = {};
    ActivityLed* led = nullptr;
    bool ledInFrame = false; // else the editor holds the LED's reference

    std::unique_ptr<AboutPage> about;
    std::unique_ptr<EditorPage> standby;
    EditorPage* page(int index) const;

    // Program list (GUI thread).
    int listRebuild = 0; // 0 nothing, 1 rebuild, 2 rebuild keeping the entry shown
    int selectionStale = 0;
    int entryCount = 0;
    int programToEntry[kProgramCount];
    int entryToProgram[kProgramCount];

    bool busy = false;
    FileAction fileAction = FileAction::none;
    int dialogSlot = 0;                    // the slot the dialog that is up loads into
    char fileActionPath[kPathLength] = {}; // the recent file chosen, or the missing bank
    int locateEntry = -1;                  // the File menu's locate entry, -1 while none
    char missingPath[kPathLength] = {};    // the missing bank's stored path
    // The parameters whose edit gesture the host was told of and not yet the end (GUI thread).
    static constexpr int kGestureCount = 128;
    std::bitset<kGestureCount> gestures;
    // The recent files the File menu shows (GUI thread).
    EditorHost::RecentFileList recentShown;

    // Shared with the threads that change parameters and play notes.
    ParameterMailbox mailbox;
    std::atomic<bool> windowOpen{false};
    std::atomic<std::uint32_t> activityCount{0};
    std::uint32_t activitySeen = 0;
    Clock clock;
    gui::CFrame::WindowFactory windowFactory;
};

} // namespace kv9
