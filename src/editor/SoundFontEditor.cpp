#include "editor/SoundFontEditor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "editor/ActivityLed.h"
#include "editor/KnobReadout.h"
#include "editor/ProductInfo.h"
#include "gui/CAnimKnob.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/CKickButton.h"
#include "gui/COptionMenu.h"
#include "gui/CParamDisplay.h"
#include "gui/CViewContainer.h"
#include "gui/Text.h"
#include "platform/System.h"

namespace kv9 {

using namespace panel;

namespace {

gui::CRect toRect(const Rect& r)
{
    return gui::CRect(r.left, r.top, r.right, r.bottom);
}

// v * n + 0.5 cut toward zero, the panel's reading of a parameter value. A value that is not a
// number or lies far outside 0..1 gives -1, which no menu accepts.
int roundScaled(float v, int n)
{
    // The added half turns the cut into rounding for values that are not negative, so a menu entry
    // sent as k / n comes back as k despite float error: 5 / 127 gives about 5.5, cut to 5. With v
    // 0.5 and n 127 the result is 64.
    const double x = double(v) * n + 0.5;
    // Written as a negated range so that NaN, for which both comparisons are false, leaves here
    // too. Converting NaN or a double too large for int would be undefined behaviour.
    if (!(x > -1.0e6 && x < 1.0e6)) return -1;
    return static_cast<int>(x);
}

int clampInt(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// The value displays' texts.
void volumeText(float v, char* text)
{
    std::snprintf(text, gui::CParamDisplay::kStringSize, "%d", roundScaled(v, kDataSteps));
}
void panText(float v, char* text)
{
    std::snprintf(text, gui::CParamDisplay::kStringSize, "%d", roundScaled(v, kDataSteps) - 64);
}
void tuneText(float v, char* text)
{
    const float cents = std::isfinite(v) ? (v - 0.5f) * 200.0f : 0.0f;
    std::snprintf(text, gui::CParamDisplay::kStringSize, "%2.1f", double(cents));
}

// The value displays, in the order they join the frame.
struct DisplayRow {
    int parameter;
    Rect rect;
    gui::CParamDisplay::StringConvert convert;
};
constexpr DisplayRow kDisplays[] = {
    {kParamVolume, kVolumeDisplay, &volumeText},
    {kParamPan, kPanDisplay, &panText},
    {kParamTune, kTuneDisplay, &tuneText},
};

// The menus' fixed entries (separators are "-").
constexpr const char* kFileFieldEntries[] = {SoundFontEditor::kNoBankText};
constexpr const char* kProgramFieldEntries[] = {""}; // filled by rebuildProgramList
constexpr const char* kTypeEntries[] = {"melodic instrument", "drum instrument"};
constexpr const char* kFileMenuEntries[] = {"File"}; // filled by rebuildFileMenu
constexpr const char* kEditMenuEntries[] = {"Edit", "-"};
constexpr const char* kHelpMenuEntries[] = {"Help", "-", product::kMaker, "About"};
constexpr const char* kOscillatorEntries[] = {"fixed", "EG", "LFO", "EG + LFO"};
constexpr const char* kAmplifierEntries[] = {"EG", "EG + LFO"};
constexpr const char* kFilterEntries[] = {"off", "fixed", "EG", "LFO", "EG + LFO"};
// Positions in this list, separators included, are the kSetup constants of the panel layout: Full
// Performance stands at 2 and Ignore Bank Select at 9. An entry added or moved here has to be
// matched there, or chooseSetupMenu acts on the wrong one.
constexpr const char* kSetupEntries[] = {"Setup",
                                         "-",
                                         "Full Performance",
                                         "Light Performance",
                                         "-",
                                         "Reset Envelope Generator",
                                         "Reset Filter",
                                         "Reset Vibrato",
                                         "-",
                                         "Ignore Bank Select"};

// One of the artwork's pictures (none for id 0) while a view that shows it is made; the view
// holds a reference of its own.
class Picture {
public:
    explicit Picture(int id) : bitmap(id != 0 ? new (std::nothrow) gui::CBitmap(id) : nullptr) {}
    ~Picture()
    {
        if (bitmap != nullptr) bitmap->forget();
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    explicit operator bool() const { return bitmap != nullptr; }
    gui::CBitmap* get() const { return bitmap; }

private:
    gui::CBitmap* bitmap;
};

// Adds a value display or menu field to the frame in the panel's text style.
void addField(gui::CFrame& frame, gui::CParamDisplay* view)
{
    view->setFont(gui::kNormalFontVerySmall);
    view->setFontColor(gui::kWhiteCColor);
    view->setHoriAlign(gui::kCenterText);
    view->setTransparency(true);
    frame.addView(view);
}

// Only a full 1 counts as on: 0.99 is off, and so is NaN.
bool isOn(float v)
{
    return v >= 1.0f;
}

bool isKnobParameter(int tag)
{
    for (const KnobLayout& knob : kKnobs)
        if (knob.parameter == tag) return true;
    return false;
}

const ButtonLayout* buttonLayout(int tag)
{
    for (const ButtonLayout& button : kButtons)
        if (button.tag == tag) return &button;
    return nullptr;
}

// Shift with one of these keys (either case) steps the program.
struct StepKey {
    char key;
    int programStep;
};
constexpr StepKey kStepKeys[] = {{'u', +1}, {'d', -1}, {'a', -10}, {'e', +10}};

// Keeps the window a handler began in alive until the handler returns. Any host callback the
// handler makes (automation, an edit gesture) may close the editor, or close it and open a new
// window: the views the handler holds stay valid, and `same` tells whether the editor still
// shows that window, so that the handler touches the editor's controls only while it does.
class WindowHold {
public:
    explicit WindowHold(gui::CFrame* const& shown) : shown(shown), window(shown)
    {
        if (window != nullptr) window->remember();
    }
    ~WindowHold()
    {
        if (window != nullptr) window->forget();
    }
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;

    bool same() const { return window != nullptr && shown == window; }

private:
    gui::CFrame* const& shown;
    gui::CFrame* window;
};

} // namespace

// A message box with an OK button and the error icon.
constexpr int kMessageError = 0x10;

// The file field's text for `entry` (the plug-in's "<slot>: <file name>", or "-----").
static std::string fileFieldText(const char* entry)
{
    if (std::strcmp(entry, "-----") == 0) return SoundFontEditor::kNoBankText;
    return SoundFontEditor::readableEntry(entry);
}

std::span<const SoundFontEditor::MenuRow> SoundFontEditor::menuRows()
{
    // In the order the menus join the frame.
    static constexpr MenuRow rows[] = {
        {.tag = kTagFileField,
         .rect = kFileFieldRect,
         .bitmap = kWideFieldBitmap,
         .texts = kFileFieldEntries,
         .parameter = kParamBankLsb,
         .steps = kDataSteps,
         .shows = Shows::entry,
         .list = ListChange::rebuild,
         .chosen = &SoundFontEditor::chooseSlot},
        {.tag = kTagProgram,
         .rect = kProgramRect,
         .bitmap = kProgramFieldBitmap,
         .texts = kProgramFieldEntries,
         .parameter = kParamProgram,
         .list = ListChange::reselect,
         .chosen = &SoundFontEditor::chooseProgram},
        {.tag = kTagBank,
         .rect = kBankRect,
         .bitmap = kSmallFieldBitmap,
         .format = "%d",
         .parameter = kParamBank,
         .steps = kDataSteps,
         .list = ListChange::rebuildKeepingShown},
        {.tag = kTagType,
         .rect = kTypeRect,
         .bitmap = kWideFieldBitmap,
         .texts = kTypeEntries,
         .parameter = kParamType,
         .steps = kTypeSteps,
         .shows = Shows::entry,
         .list = ListChange::rebuild},
        {.tag = kTagFileMenu,
         .rect = kFileMenuRect,
         .bar = true,
         .texts = kFileMenuEntries,
         .chosen = &SoundFontEditor::chooseFileMenu},
        {.tag = kTagEditMenu, .rect = kEditMenuRect, .bar = true, .texts = kEditMenuEntries},
        {.tag = kTagSetupMenu,
         .rect = kSetupMenuRect,
         .bar = true,
         .multipleChecks = true,
         .texts = kSetupEntries,
         .chosen = &SoundFontEditor::chooseSetupMenu,
         .checkParameter = kParamIgnoreBank,
         .checkedEntry = kSetupIgnoreBank},
        {.tag = kTagHelpMenu,
         .rect = kHelpMenuRect,
         .bar = true,
         .texts = kHelpMenuEntries,
         .chosen = &SoundFontEditor::chooseHelpMenu},
        {.tag = kTagPoly,
         .rect = kPolyRect,
         .bitmap = kSmallFieldBitmap,
         .format = "%d",
         .first = 8,
         .scale = 8,
         .parameter = kParamPoly,
         .steps = kPolySteps,
         .shows = Shows::entry},
        {.tag = kTagKey,
         .rect = kKeyRect,
         .bitmap = kSmallFieldBitmap,
         .format = " %+2d",
         .first = -kKeyCentre,
         .parameter = kParamKey,
         .steps = kKeySteps,
         .shows = Shows::nearestEntry},
        {.tag = kTagBend,
         .rect = kBendRect,
         .bitmap = kSmallFieldBitmap,
         .format = "%d",
         .parameter = kParamBendRange,
         .steps = kBendRangeSteps,
         .shows = Shows::nearestEntry},
        {.tag = kTagOscillator,
         .rect = kOscillatorRect,
         .bitmap = kModeFieldBitmap,
         .texts = kOscillatorEntries,
         .parameter = kParamOscillatorMode,
         .steps = kOscillatorModeSteps,
         .shows = Shows::entry},
        {.tag = kTagAmplifier,
         .rect = kAmplifierRect,
         .bitmap = kModeFieldBitmap,
         .texts = kAmplifierEntries,
         .parameter = kParamAmpMode,
         .steps = kAmpModeSteps,
         .shows = Shows::entry},
        {.tag = kTagFilter,
         .rect = kFilterRect,
         .bitmap = kModeFieldBitmap,
         .texts = kFilterEntries,
         .parameter = kParamFilterMode,
         .steps = kFilterModeSteps,
         .shows = Shows::entry},
    };
    static_assert(std::size(rows) == kMenuCount);
    return rows;
}

int SoundFontEditor::menuIndex(int tag)
{
    for (int m = 0; m < kMenuCount; ++m)
        if (menuRows()[m].tag == tag) return m;
    return -1;
}

const SoundFontEditor::MenuRow* SoundFontEditor::menuRow(int tag)
{
    const int m = menuIndex(tag);
    return m >= 0 ? &menuRows()[m] : nullptr;
}

int SoundFontEditor::displayIndex(int parameter)
{
    static_assert(std::size(kDisplays) == kDisplayCount);
    for (int d = 0; d < kDisplayCount; ++d)
        if (kDisplays[d].parameter == parameter) return d;
    return -1;
}

SoundFontEditor::SoundFontEditor(AudioEffect* effect, EditorHost& host)
    : PanelEditor(effect), host(host), clock(&platform::tickCount)
{
    // The open dialog offers SoundFont banks first, then every file.
    chooser.setUpForSoundFonts();
    // -1 marks a program without an entry in the list, which is true of every program until
    // rebuildProgramList has run. The reverse table can start at 0 because its readers look only
    // below entryCount.
    for (int& e : programToEntry)
        e = -1;
    for (int& p : entryToProgram)
        p = 0;
}

// Called from here, close is this class's own version, which the base destructor could no longer
// reach. After an ordinary close it finds no frame and has little left to do.
SoundFontEditor::~SoundFontEditor()
{
    // The plug-in closes the window before it goes; this only covers an editor destroyed alone.
    close();
}

// Null restores the platform's tick count, so a clock is set after this call whatever is passed.
void SoundFontEditor::setClock(Clock newClock)
{
    clock = newClock != nullptr ? newClock : &platform::tickCount;
}

// Null stands for the panel, which has no page object, and for unknown numbers. Both page pointers
// are also null while the window is closed, so callers test the result.
EditorPage* SoundFontEditor::page(int index) const
{
    if (index == kPageAbout) return about.get();
    if (index == kPageStandby) return standby.get();
    return nullptr;
}

// Reads the host at the moment of the call, not the control, so the result does not depend on
// whether idle has already brought the controls up to date.
int SoundFontEditor::scaled(int parameter, int steps)
{
    return roundScaled(host.getParameter(parameter), steps);
}

void SoundFontEditor::setMenuCurrent(gui::COptionMenu* menu, int index)
{
    // The kit refuses an index out of range; the menu then keeps its current entry.
    if (menu != nullptr) menu->setCurrent(index, false);
}

// ---- open and close -------------------------------------------------------------------------

bool SoundFontEditor::open(void* parentWindow)
{
    if (frame != nullptr) return true; // already open
    // Changes from now on are recorded; the controls are then read afresh below.
    windowOpen.store(true, std::memory_order_release);
    for (int index = 0; index < ParameterMailbox::kSize; index += 32)
        mailbox.discard(index, index + 31);

    PanelEditor::open(parentWindow);
    const bool resumed = host.isResumed();
    const int first = resumed ? kPagePanel : kPageStandby;
    pageRequested.store(first, std::memory_order_release);
    pageShown = first;

    if (!createControls() || !createPages()) {
        // A host may never close a window that failed to open: nothing of it is kept.
        close();
        return false;
    }
    host.setEditorWindow(frame->getSystemWindow());
    setMessageOwner(frame->getSystemWindow());

    // The menus that selectPart does not refresh.
    for (const int index : {kParamPoly, kParamIgnoreBank})
        showParameter(index, host.getParameter(index));
    {
        char text[kEditorEntryTextSize];
        host.fileEntryText(text, 0);
        text[sizeof text - 1] = 0;
        fileField()->setEntry(0, fileFieldText(text).c_str());
        fileField()->setCurrent(0);
    }
    rebuildFileMenu();
    listRebuild = 1;
    selectionStale = 1;
    activitySeen = activityCount.load(std::memory_order_acquire);

    if (resumed)
        selectPart(partBase);
    else
        showPage(kPageStandby);
    return true;
}

bool SoundFontEditor::createControls()
{
    if (!createFrame()) return false;
    // The views join the frame in this order, which decides what draws over what.
    for (int i = 0; i < kKnobCount; ++i) {
        const KnobLayout& layout = kKnobs[i];
        const Picture strip(kKnobBitmap);
        if (!strip || !(knobs[i] = new (std::nothrow)
                            gui::CAnimKnob(toRect(layout.rect), this, layout.parameter, kKnobFrames,
                                           kKnobFrameHeight, strip.get(), gui::CPoint(0, 0))))
            return false;
        knobs[i]->setDefaultValue(layout.defaultValue);
        frame->addView(knobs[i]);
    }
    for (int d = 0; d < kDisplayCount; ++d) {
        const Picture picture(kSmallFieldBitmap);
        if (!picture || !(displays[d] = new (std::nothrow)
                              gui::CParamDisplay(toRect(kDisplays[d].rect), picture.get())))
            return false;
        displays[d]->setStringConvert(kDisplays[d].convert);
        addField(*frame, displays[d]);
    }
    for (int m = 0; m < kMenuCount; ++m)
        if (!(menus[m] = addMenu(menuRows()[m]))) return false;
    fileField()->setTextCut(gui::TextCut::beforeExtension);
    programMenu()->setBrowser([this] { return presetList(); });
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonLayout& layout = kButtons[i];
        const Picture picture(layout.bitmap);
        if (!picture || !(buttons[i] = new (std::nothrow) gui::CKickButton(
                              toRect(layout.rect), this, layout.tag, kButtonFrameHeight,
                              picture.get(), gui::CPoint(0, 0))))
            return false;
        buttons[i]->setTransparency(true);
        frame->addView(buttons[i]);
    }
    // The knobs' readouts (after the controls, before the LED), over their printed labels: under
    // the value display for volume, pan and tune, right under the knob for the others.
    for (int i = 0; i < kKnobCount; ++i) {
        const Rect& r = kKnobs[i].rect;
        const int centre = (r.left + r.right) / 2;
        const int d = displayIndex(kKnobs[i].parameter);
        const int top = (d >= 0 ? kDisplays[d].rect.bottom : r.bottom) + 3;
        readouts[i] = new (std::nothrow) KnobReadout(gui::CRect(
            centre - kReadoutHalfWidth, top, centre + kReadoutHalfWidth, top + kReadoutHeight));
        if (readouts[i] == nullptr) return false;
        frame->addView(readouts[i]);
    }
    return addLed();
}

bool SoundFontEditor::createFrame()
{
    const gui::CRect size(0, 0, rect.right, rect.bottom);
    if (windowFactory)
        frame = new (std::nothrow) gui::CFrame(size, windowFactory, this);
    else
        frame = new (std::nothrow) gui::CFrame(size, systemWindow, this);
    if (frame == nullptr) return false;
    // A host's window that could not be made shows nothing: the open fails.
    if (!windowFactory && systemWindow != nullptr && !frame->hasWindow()) return false;
    frame->setBackground(background);
    return true;
}

gui::COptionMenu* SoundFontEditor::addMenu(const MenuRow& row)
{
    const Picture picture(row.bitmap);
    if (row.bitmap != 0 && !picture) return nullptr;
    const int style =
        !row.bar ? gui::kCheckStyle : (row.multipleChecks ? gui::kMultipleCheckStyle : 0);
    auto* menu = new (std::nothrow)
        gui::COptionMenu(toRect(row.rect), this, row.tag, picture.get(), nullptr, style);
    if (menu == nullptr) return nullptr;
    addField(*frame, menu);
    for (const char* entry : row.texts)
        menu->addEntry(entry);
    char text[32];
    for (int k = 0; row.format != nullptr && k <= row.steps; ++k) {
        std::snprintf(text, sizeof text, row.format, row.first + k * row.scale);
        menu->addEntry(text);
    }
    if (row.bar) menu->setCurrent(0);
    return menu;
}

bool SoundFontEditor::addLed()
{
    // The MIDI LED, in the frame whenever no page covers the panel.
    const Picture on(kLedOnBitmap);
    const Picture off(kLedOffBitmap);
    if (!on || !off ||
        !(led = new (std::nothrow) ActivityLed(toRect(kLedRect), on.get(), off.get())))
        return false;
    if (pageRequested.load(std::memory_order_acquire) == kPagePanel) {
        frame->addView(led);
        ledInFrame = true;
    }
    return true;
}

bool SoundFontEditor::createPages()
{
    about.reset(new (std::nothrow) AboutPage(*this, host.getVstVersion()));
    // create answers 0 when it worked. A page that failed stays in its pointer until the close
    // called by open resets it.
    if (!about || about->create(frame) != 0) return false;
    standby.reset(new (std::nothrow) EditorPage(*this, kStandbyBitmap));
    if (!standby || standby->create(frame) != 0) return false;
    return true;
}

void SoundFontEditor::close()
{
    windowOpen.store(false, std::memory_order_release);
    fileAction = FileAction::none;
    // A dialog still up goes with the window, and its process with it; nothing is loaded.
    chooser.endOpenFile();
    endGestures();
    if (frame == nullptr) {
        about.reset();
        standby.reset();
        return;
    }
    // The pages' containers and the LED leave the frame without being released: the pages and
    // the editor release them themselves.
    for (EditorPage* p : {page(kPageAbout), page(kPageStandby)})
        if (p != nullptr && p->getContainer() != nullptr)
            frame->removeView(p->getContainer(), false);
    if (led != nullptr && ledInFrame) frame->removeView(led, false);
    host.setEditorWindow(nullptr);
    PanelEditor::close(); // the frame goes, with every control in it
    about.reset();
    standby.reset();
    if (led != nullptr) led->forget();
    led = nullptr;
    ledInFrame = false;
    forgetControls();
    pageShown = kPagePanel;
}

void SoundFontEditor::endGestures()
{
    // A drag that the closing window cuts short still ends its gesture at the host. The set is
    // cleared first: the host may close the editor again from inside endEdit.
    const std::bitset<kGestureCount> open = gestures;
    gestures.reset();
    for (int index = 0; index < kGestureCount; ++index)
        if (open.test(std::size_t(index))) host.endEdit(index);
}

void SoundFontEditor::forgetControls()
{
    for (auto*& k : knobs)
        k = nullptr;
    for (auto*& r : readouts)
        r = nullptr;
    dragKnob = hoverKnob = changedKnob = -1;
    for (auto*& d : displays)
        d = nullptr;
    for (auto*& m : menus)
        m = nullptr;
    for (auto*& b : buttons)
        b = nullptr;
    listRebuild = 0;
    selectionStale = 0;
    entryCount = 0;
}

// ---- what other threads tell the editor -----------------------------------------------------

void SoundFontEditor::setParameter(int index, float value)
{
    // A closed window needs no record, as open reads the values afresh. The base version is not
    // called: applyParameter asks for the redraw once the control has moved.
    if (!windowOpen.load(std::memory_order_acquire)) return;
    mailbox.post(index, value);
}

void SoundFontEditor::flashActivity(int part)
{
    // Counts hits of part 0 while the panel is the requested page. idle compares the counter with
    // activitySeen, so the sender need not know whether the last hit was seen, and ten hits
    // between two idle calls make one flash.
    if (part != 0 || !windowOpen.load(std::memory_order_acquire) ||
        pageRequested.load(std::memory_order_acquire) != kPagePanel)
        return;
    activityCount.fetch_add(1, std::memory_order_release);
}

// ---- idle -----------------------------------------------------------------------------------

void SoundFontEditor::idle()
{
    if (frame == nullptr) return;
    const int requested = pageRequested.load(std::memory_order_acquire);
    if (requested != kPagePanel)
        if (EditorPage* p = page(requested)) p->idle();
    if (!busy) {
        busy = true;
        {
            const WindowHold hold(frame);
            watchFileDialog();
            if (hold.same() && requested == kPagePanel) runFileAction();
            if (hold.same() && requested == kPagePanel) {
                mailbox.take([this](int index, float value) { applyParameter(index, value); });
                followLoad();
                if (listRebuild != 0)
                    rebuildProgramList();
                else if (selectionStale != 0)
                    syncSelection();
                const std::uint32_t t = now();
                const std::uint32_t flashes = activityCount.load(std::memory_order_acquire);
                if (led != nullptr && flashes != activitySeen) {
                    activitySeen = flashes;
                    led->flash(t);
                }
                if (led != nullptr) led->expire(t);
                updateReadouts();
            }
        }
        busy = false;
    }
    // A host may close the window from inside a dialog or a callback.
    if (frame == nullptr) return;
    const int wanted = pageRequested.load(std::memory_order_acquire);
    if (wanted != pageShown) showPage(wanted);
    AEffGUIEditor::idle();
}

void SoundFontEditor::showPage(int index)
{
    if (index == kPageAbout && about) {
        const EditorHost::BankInfo info = host.bankInfo(0);
        about->setBankInfo(info.name, info.copyright, info.comment);
    }
    if (frame == nullptr) return;
    if (index == kPagePanel) {
        if (EditorPage* shown = page(pageShown))
            if (shown->getContainer() != nullptr) frame->removeView(shown->getContainer(), false);
        if (led != nullptr && !ledInFrame) {
            frame->addView(led);
            ledInFrame = true;
        }
        // Flashes seen while a page covered the panel are over.
        activitySeen = activityCount.load(std::memory_order_acquire);
        pageShown = index;
        selectPart(partBase);
        frame->setDirty();
    } else if (EditorPage* next = page(index)) {
        if (pageShown == kPagePanel) {
            if (led != nullptr && ledInFrame) {
                frame->removeView(led, false);
                ledInFrame = false;
            }
        } else if (EditorPage* shown = page(pageShown)) {
            if (shown->getContainer() != nullptr) frame->removeView(shown->getContainer(), false);
        }
        if (gui::CViewContainer* container = next->getContainer()) {
            container->setDirty();
            frame->addView(container);
        }
        pageShown = index;
        frame->setDirty();
    }
}

void SoundFontEditor::selectPart(int base)
{
    PanelEditor::selectPart(0); // the plug-in has one part
    // The part's values are read afresh; changes recorded for them so far are dropped, later
    // ones still arrive.
    mailbox.discard(kParamPartFirst, kParamFilterMode);
    // The two loops leave out 101 to 105, which have no control. The rising order also settles the
    // list flag: type asks for 1, bank for 2 and the slot for 1 again, so a newly selected part
    // gets a plain rebuild, and program then marks the selection stale.
    for (int index = kParamPartFirst; index <= kParamRelease; ++index)
        applyParameter(index, host.getParameter(index));
    for (int index = kParamVibratoRate; index <= kParamFilterMode; ++index)
        applyParameter(index, host.getParameter(index));
}

// ---- parameter to control -------------------------------------------------------------------

gui::CAnimKnob* SoundFontEditor::knob(int parameter) const
{
    // createControls fills knobs in the order of kKnobs, so one index serves both. Callers also
    // use the result as a test: null means that the tag is no knob's, or that the window is
    // closed.
    for (int i = 0; i < kKnobCount; ++i)
        if (kKnobs[i].parameter == parameter) return knobs[i];
    return nullptr;
}

gui::CParamDisplay* SoundFontEditor::display(int parameter) const
{
    const int d = displayIndex(parameter);
    return d >= 0 ? displays[d] : nullptr;
}

gui::CKickButton* SoundFontEditor::button(int tag) const
{
    for (int i = 0; i < kButtonCount; ++i)
        if (kButtons[i].tag == tag) return buttons[i];
    return nullptr;
}

gui::COptionMenu* SoundFontEditor::optionMenu(int tag) const
{
    const int m = menuIndex(tag);
    return m >= 0 ? menus[m] : nullptr;
}

int SoundFontEditor::entryOfProgram(int program) const
{
    // -1 covers a number out of range as well as a program that is not listed; syncSelection
    // treats both alike.
    return program >= 0 && program < kProgramCount ? programToEntry[program] : -1;
}

int SoundFontEditor::programOfEntry(int entry) const
{
    return entry >= 0 && entry < entryCount ? entryToProgram[entry] : -1;
}

void SoundFontEditor::applyParameter(int index, float v)
{
    if (frame == nullptr) return;
    if (showParameter(index, v)) postUpdate();
}

bool SoundFontEditor::showParameter(int index, float v)
{
    bool shown = false;
    if (index == kParamFile) {
        applyFileParameter();
        shown = true;
    }
    if (isKnobParameter(index)) {
        if (gui::CAnimKnob* k = knob(index)) k->setValue(v);
        shown = true;
    }
    if (const int d = displayIndex(index); d >= 0) {
        if (displays[d] != nullptr) displays[d]->setValue(v);
        shown = true;
    }
    for (int m = 0; m < kMenuCount; ++m) {
        const MenuRow& row = menuRows()[m];
        if (row.checkParameter == index) {
            // The check mark shows the parameter, whoever changed it (the host, a restore, MIDI).
            if (menus[m] != nullptr) menus[m]->checkEntry(row.checkedEntry, isOn(v));
            shown = true;
        }
        if (row.parameter != index) continue;
        shown = true;
        if (row.shows == Shows::entry)
            setMenuCurrent(menus[m], roundScaled(v, row.steps));
        else if (row.shows == Shows::nearestEntry)
            setMenuCurrent(menus[m], clampInt(roundScaled(v, row.steps), 0, row.steps));
        if (row.list == ListChange::rebuild)
            listRebuild = 1;
        else if (row.list == ListChange::rebuildKeepingShown)
            listRebuild = 2;
        else if (row.list == ListChange::reselect)
            selectionStale = 1;
    }
    return shown;
}

void SoundFontEditor::followLoad()
{
    // While a bank loads on any thread the file field shows its progress; once it ends, the
    // field shows the slot again (the file parameter may not have changed).
    const int percent = host.loadingPercent();
    if (percent == loadPercentShown) return;
    loadPercentShown = percent;
    gui::COptionMenu* const field = fileField();
    if (field == nullptr) return;
    char text[kEditorEntryTextSize];
    host.fileEntryText(text, 0);
    field->setEntry(0, text);
    field->setDirty();
}

void SoundFontEditor::applyFileParameter()
{
    gui::COptionMenu* const field = fileField();
    if (field != nullptr) {
        char text[kEditorEntryTextSize];
        host.fileEntryText(text, 0);
        text[sizeof text - 1] = 0;
        field->setEntry(0, fileFieldText(text).c_str());
        if (scaled(kParamBankLsb, kDataSteps) != 0) return;
        field->setDirty();
    }
    listRebuild = 1;
    rebuildFileMenu();
}

void SoundFontEditor::rebuildFileMenu()
{
    gui::COptionMenu* menu = fileMenu();
    if (menu == nullptr) return;
    menu->removeAllEntry();
    for (const char* entry : {"File", "-", "Open", "Close"})
        menu->addEntry(entry);
    // One copy of the list: the names shown and the paths chosen from them stay together
    // while banks load on other threads.
    host.recentFileList(recentShown);
    if (recentShown.count < 0 || recentShown.count > EditorHost::RecentFileList::kCapacity)
        recentShown.count = 0;
    if (recentShown.count > 0) {
        menu->addEntry("-");
        for (int k = 0; k < recentShown.count; ++k) {
            char* name = recentShown.displayNames[k];
            name[EditorHost::RecentFileList::kNameSize - 1] = 0;
            menu->addEntry(gui::readableName(name).c_str());
        }
    }
    // A bank the program wants but could not find (a restored project whose bank moved): the
    // user may say where it is now.
    locateEntry = -1;
    if (host.missingFile(0, missingPath)) {
        missingPath[kPathLength - 1] = 0;
        char entry[kPathLength + 16];
        std::snprintf(entry, sizeof entry, kLocateEntryFormat, fileNameIn(missingPath));
        menu->addEntry("-");
        locateEntry = menu->getNbEntries();
        menu->addEntry(entry);
    }
    menu->setCurrent(0);
}

const char* SoundFontEditor::fileNameIn(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

// ---- program list ---------------------------------------------------------------------------

std::string SoundFontEditor::readableEntry(const char* text)
{
    const char* p = text;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == text || p[0] != ':' || p[1] != ' ') return gui::readableName(text);
    return std::string(text, std::size_t(p + 2 - text)) + gui::readableName(p + 2);
}

void SoundFontEditor::rebuildProgramList()
{
    gui::COptionMenu* const programField = programMenu();
    gui::COptionMenu* const bankField = bankMenu();
    if (programField == nullptr || bankField == nullptr) return;
    char remembered[gui::CParamDisplay::kStringSize] = {};
    const bool keepShown = listRebuild == 2;
    if (keepShown) programField->getCurrent(remembered, false);

    const int type = scaled(kParamType, kTypeSteps);
    const int bank = scaled(kParamBank, kDataSteps);
    const int slot = scaled(kParamBankLsb, kDataSteps);
    setMenuCurrent(bankField, bank);

    if (!keepShown) markBanks();
    programField->removeAllEntry();
    entryCount = 0;
    char text[kEditorEntryTextSize];
    for (int program = 0; program < kProgramCount; ++program) {
        if (host.programEntryText(text, type, bank, program, slot) == 0) {
            text[sizeof text - 1] = 0;
            programField->addEntry(readableEntry(text).c_str());
            programToEntry[program] = entryCount;
            entryToProgram[entryCount] = program;
            ++entryCount;
        } else {
            programToEntry[program] = -1;
        }
    }
    if (keepShown) {
        programField->addEntry("-");
        programField->addEntry(remembered);
        programField->setCurrent(entryCount, false);
    }
    listRebuild = 0;
}

void SoundFontEditor::syncSelection()
{
    gui::COptionMenu* const programField = programMenu();
    if (programField == nullptr) return;
    const int program = scaled(kParamProgram, kDataSteps);
    const int entry = entryOfProgram(program);
    if (entry >= 0) {
        programField->setCurrent(entry, false);
        if (programField->getNbEntries() > entryCount) {
            programField->removeEntry(entryCount + 1);
            programField->removeEntry(entryCount);
        }
    } else {
        char text[kEditorEntryTextSize];
        std::snprintf(text, sizeof text, "%d: %s", program, "-----");
        if (programField->getNbEntries() > entryCount) {
            programField->setEntry(entryCount + 1, text);
        } else {
            programField->addEntry("-");
            programField->addEntry(text);
        }
        programField->setCurrent(entryCount, false);
    }
    selectionStale = 0;
}

void SoundFontEditor::stepProgram(int delta, bool fromMenu)
{
    gui::COptionMenu* const programField = programMenu();
    if (programField == nullptr) return;
    int target = 0;
    if (fromMenu) {
        const int k = programField->getCurrent(nullptr, false);
        if (k < 0 || k >= entryCount) return; // the extra entry, or none
        target = entryToProgram[k];
    } else {
        target = scaled(kParamProgram, kDataSteps) + delta;
    }
    target = clampInt(target, 0, kDataSteps);
    host.setParameterAutomated(kParamProgram, float(target) / float(kDataSteps));
}

void SoundFontEditor::markBanks()
{
    gui::COptionMenu* const bankField = bankMenu();
    if (bankField == nullptr) return;
    bool held[128] = {};
    for (const EditorHost::PresetEntry& p :
         host.presetList(scaled(kParamType, kTypeSteps), scaled(kParamBankLsb, kDataSteps)))
        if (p.bank >= 0 && p.bank < 128) held[p.bank] = true;
    for (int bank = 0; bank < 128; ++bank)
        bankField->markEntry(bank, held[bank]);
}

gui::PopupList SoundFontEditor::presetList()
{
    gui::PopupList list;
    const int type = scaled(kParamType, kTypeSteps);
    const int slot = scaled(kParamBankLsb, kDataSteps);
    const int partBank = scaled(kParamBank, kDataSteps);
    const int partProgram = scaled(kParamProgram, kDataSteps);
    // Drum kits are found through bank 0 and live in the bank's bank 128.
    const bool drum = type != 0;
    struct Preset {
        int bank;
        int program;
    };
    std::vector<Preset> presets;
    for (const EditorHost::PresetEntry& p : host.presetList(type, slot)) {
        if (drum && p.bank != 0) continue;
        const std::string readable = gui::readableName(p.name);
        const std::string shown =
            std::to_string(drum ? 128 : p.bank) + ":" + std::to_string(p.program) + " " + readable;
        if (p.bank == (drum ? 0 : partBank) && p.program == partProgram)
            list.current = int(list.entries.size());
        list.entries.push_back({shown, readable});
        presets.push_back({p.bank, p.program});
    }
    list.prompt = drum ? "Type to find a kit" : "Type to find a preset";
    list.choose = [this, presets = std::move(presets)](int entry) {
        if (entry >= 0 && entry < int(presets.size()))
            choosePreset(presets[std::size_t(entry)].bank, presets[std::size_t(entry)].program);
    };
    return list;
}

void SoundFontEditor::choosePreset(int bank, int program)
{
    if (bank != scaled(kParamBank, kDataSteps))
        host.setParameterAutomated(kParamBank, float(bank) / 127.0f);
    host.setParameterAutomated(kParamProgram, float(program) / 127.0f);
    // The program goes to the part again, so a new bank sounds even with the same program.
    host.resendProgram(0);
}

void SoundFontEditor::stepBank(bool up)
{
    if (isOn(host.getParameter(kParamIgnoreBank)) || scaled(kParamType, kTypeSteps) != 0) return;
    int bank = scaled(kParamBank, kDataSteps);
    const int program = scaled(kParamProgram, kDataSteps);
    const int slot = scaled(kParamBankLsb, kDataSteps);
    const int step = up ? 1 : -1;
    do {
        bank += step;
        if (bank < 0 || bank > kDataSteps) return;
    } while (host.programEntryText(nullptr, 0, bank, program, slot) != 0);
    host.setParameterAutomated(kParamBank, float(bank) / float(kDataSteps));
    host.resendProgram(0);
}

// ---- keys and the wheel ---------------------------------------------------------------------

int SoundFontEditor::programStepOfKey(const vst::VstKeyCode& key)
{
    if (!(key.modifier & vst::MODIFIER_SHIFT)) return 0;
    const int c =
        key.character >= 'A' && key.character <= 'Z' ? key.character - 'A' + 'a' : key.character;
    for (const StepKey& step : kStepKeys)
        if (step.key == c) return step.programStep;
    return 0;
}

bool SoundFontEditor::isStepKey(const vst::VstKeyCode& key)
{
    return programStepOfKey(key) != 0;
}

bool SoundFontEditor::handleKey(const vst::VstKeyCode& key)
{
    // Keys are the open window's; a pop-up menu that is open takes them first.
    if (frame == nullptr) return false;
    if (frame->getOpenPopup() != nullptr) {
        // The pop-up's choice may reach the host, which may close the window under it.
        const WindowHold hold(frame);
        gui::KeyEvent event;
        event.character = key.character;
        event.virtualKey = key.virt;
        event.modifiers = key.modifier;
        return frame->keyToPopup(event);
    }
    const int step = programStepOfKey(key);
    if (step == 0) return false;
    stepProgram(step, false);
    return true;
}

bool SoundFontEditor::onKeyDown(const vst::VstKeyCode& key)
{
    return handleKey(key);
}

bool SoundFontEditor::onKeyUp(const vst::VstKeyCode& key)
{
    // A release belongs to its press: the one an open pop-up took, or a program step already
    // made on the press. Hosts report both, and one keystroke steps once.
    if (frame == nullptr) return false;
    return frame->getOpenPopup() != nullptr || isStepKey(key);
}

bool SoundFontEditor::onWheel(float distance)
{
    if (frame == nullptr) return false; // the wheel is the open window's
    // A positive distance goes to the lower program number, which is up the list. Its size is
    // ignored: one call makes one step, and 0 makes none.
    if (distance > 0.0f)
        stepProgram(-1, false);
    else if (distance < 0.0f)
        stepProgram(+1, false);
    return true;
}

// ---- control changes ------------------------------------------------------------------------

void SoundFontEditor::controlBeginEdit(gui::CControl* control)
{
    // Only a knob of the window on screen starts a gesture, and one at a time per parameter.
    if (frame == nullptr || control == nullptr || control->getFrame() != frame) return;
    if (const int index = knobIndex(control); index >= 0) {
        dragKnob = index;
        updateReadouts();
    }
    const int tag = control->getTag();
    if (pageRequested.load(std::memory_order_acquire) != kPagePanel || !isKnobParameter(tag) ||
        tag < 0 || tag >= kGestureCount || gestures.test(std::size_t(tag)))
        return;
    gestures.set(std::size_t(tag));
    host.beginEdit(tag);
}

void SoundFontEditor::controlEndEdit(gui::CControl* control)
{
    // Every gesture begun ends, also when the host closed the window meanwhile.
    if (control == nullptr) return;
    if (const int index = knobIndex(control); index >= 0 && index == dragKnob) {
        dragKnob = -1;
        changedKnob = index;
        changedAt = now();
        updateReadouts();
    }
    const int tag = control->getTag();
    if (tag < 0 || tag >= kGestureCount || !gestures.test(std::size_t(tag))) return;
    gestures.reset(std::size_t(tag));
    host.endEdit(tag);
}

void SoundFontEditor::valueChanged(gui::CDrawContext* context, gui::CControl* control)
{
    // A control of a window that has closed (a drag the host cut short) changes nothing.
    if (frame == nullptr || control == nullptr || control->getFrame() != frame) return;
    const WindowHold hold(frame);
    const int requested = pageRequested.load(std::memory_order_acquire);
    if (requested != kPagePanel) {
        if (EditorPage* p = page(requested)) p->valueChanged(context, control);
        return;
    }
    const int tag = control->getTag();
    if (const MenuRow* row = menuRow(tag)) {
        auto* menu = static_cast<gui::COptionMenu*>(control);
        const int entry = menu->getCurrent(nullptr, row->bar);
        // A field with no entry current has nothing to send.
        if (!row->bar && entry < 0) {
            control->update(context);
            return;
        }
        chooseInMenu(*row, entry);
        if (row->bar && hold.same()) resetBarMenu(*row, *menu);
    } else if (const ButtonLayout* button = buttonLayout(tag)) {
        if (control->getValue() >= 0.5f) {
            if (button->programStep != 0)
                stepProgram(button->programStep, false);
            else
                stepBank(button->bankStep > 0);
        }
    } else if (knob(tag) != nullptr) {
        host.setParameterAutomated(tag, control->getValue());
        // A drag, a wheel notch or a reset: the value shows for a moment.
        changedKnob = knobIndex(control);
        changedAt = now();
        updateReadouts();
    }
    if (hold.same()) control->update(context);
}

void SoundFontEditor::chooseInMenu(const MenuRow& row, int entry)
{
    if (row.parameter >= 0 && row.steps > 0)
        host.setParameterAutomated(row.parameter, float(entry) / float(row.steps));
    if (row.chosen != nullptr) (this->*row.chosen)(entry);
}

void SoundFontEditor::resetBarMenu(const MenuRow& row, gui::COptionMenu& menu)
{
    // A check mark of its own shows its parameter; no other entry keeps one.
    if (row.checkParameter >= 0) {
        const bool on = isOn(host.getParameter(row.checkParameter));
        for (int entry = 0; entry < menu.getNbEntries(); ++entry)
            if (!menu.isSeparatorEntry(entry))
                menu.checkEntry(entry, entry == row.checkedEntry && on);
    }
    menu.setCurrent(0);
}

void SoundFontEditor::chooseSlot(int)
{
    stepProgram(0, false);
    // The program goes to the part again even when neither value changed.
    host.resendProgram(0);
}

void SoundFontEditor::chooseProgram(int)
{
    stepProgram(0, true);
}

int SoundFontEditor::knobIndex(const gui::CControl* control) const
{
    for (int i = 0; i < kKnobCount; ++i)
        if (knobs[i] != nullptr && knobs[i] == control) return i;
    return -1;
}

void SoundFontEditor::controlHovered(gui::CControl* control, bool inside)
{
    const int index = knobIndex(control);
    if (index < 0) return;
    if (inside)
        hoverKnob = index;
    else if (hoverKnob == index)
        hoverKnob = -1;
    updateReadouts();
}

void SoundFontEditor::updateReadouts()
{
    int active = dragKnob;
    if (active < 0 && changedKnob >= 0) {
        if (now() - changedAt < kReadoutHoldMilliseconds)
            active = changedKnob;
        else
            changedKnob = -1;
    }
    if (active < 0) active = hoverKnob;
    for (int i = 0; i < kKnobCount; ++i) {
        if (readouts[i] == nullptr) continue;
        if (i == active && knobs[i] != nullptr)
            readouts[i]->show(KnobReadout::valueText(kKnobs[i].parameter, knobs[i]->getValue()));
        else
            readouts[i]->hide();
    }
}

// ---- File menu ------------------------------------------------------------------------------

int SoundFontEditor::fileMenuSlot()
{
    const int slot = scaled(kParamBankLsb, kDataSteps);
    return slot >= 0 && slot < host.fileSlotCount() ? slot : 0;
}

void SoundFontEditor::chooseFileMenu(int entry)
{
    if (entry == kFileOpen) {
        fileAction = FileAction::open;
    } else if (entry == kFileClose) {
        host.setParameterAutomated(kParamFile + fileMenuSlot(), 0.0f);
    } else if (entry >= kFileFirstRecent && entry - kFileFirstRecent < recentShown.count) {
        // The path beside the name the menu showed, whatever loaded since.
        fileAction = FileAction::recent;
        std::memcpy(fileActionPath, recentShown.paths[entry - kFileFirstRecent],
                    sizeof fileActionPath);
        fileActionPath[kPathLength - 1] = 0;
    } else if (entry == locateEntry && locateEntry >= 0) {
        fileAction = FileAction::locate;
        std::memcpy(fileActionPath, missingPath, sizeof fileActionPath);
    }
}

void SoundFontEditor::runFileAction()
{
    const FileAction action = fileAction;
    fileAction = FileAction::none;
    if (action == FileAction::none) return;
    const int slot = fileMenuSlot();
    if (action == FileAction::open) {
        // While the dialog is up, another Open brings nothing new.
        if (chooser.isOpenFileRunning()) return;
        char title[128];
        std::snprintf(title, sizeof title, kOpenTitleFormat, product::kName);
        void* owner = frame != nullptr ? frame->getSystemWindow() : nullptr;
        dialogSlot = slot;
        // The bank that plays stays until a file is chosen. A modal dialog (Windows) has
        // answered here, and the host may have closed the window meanwhile: the choice is
        // loaded all the same. Elsewhere the dialog stays up and idle takes its answer.
        if (chooser.beginOpenFile(pathBuffer, title, owner) == FileChooser::DialogStatus::chosen)
            loadChosenFile(slot);
    } else if (action == FileAction::locate) {
        // The missing bank of slot 0, through the same dialog as Open; it proposes where the
        // bank was.
        if (chooser.isOpenFileRunning()) return;
        std::memcpy(pathBuffer, fileActionPath, sizeof fileActionPath);
        char title[kPathLength + 32];
        std::snprintf(title, sizeof title, kLocateTitleFormat, product::kName,
                      fileNameIn(pathBuffer));
        void* owner = frame != nullptr ? frame->getSystemWindow() : nullptr;
        dialogSlot = 0;
        if (chooser.beginOpenFile(pathBuffer, title, owner) == FileChooser::DialogStatus::chosen)
            loadChosenFile(0);
    } else {
        // A recent file loads as a chosen one does: the bank that plays stays until it is
        // replaced, and the GUI thread never sleeps for it.
        char path[kPathLength];
        std::memcpy(path, fileActionPath, sizeof path);
        loadFile(path, slot);
    }
}

void SoundFontEditor::watchFileDialog()
{
    if (!chooser.isOpenFileRunning()) return;
    if (chooser.pollOpenFile(pathBuffer) == FileChooser::DialogStatus::chosen)
        loadChosenFile(dialogSlot);
}

void SoundFontEditor::loadChosenFile(int slot)
{
    // pathBuffer keeps the choice, so the next Open proposes it.
    loadFile(pathBuffer, slot);
}

void SoundFontEditor::loadFile(const char* path, int slot)
{
    host.openFile(path, slot);
}

// ---- files dropped on the panel -------------------------------------------------------------

bool SoundFontEditor::isBankPath(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return end == ".sf2";
}

void SoundFontEditor::onFilesDropped(const std::vector<std::string>& paths)
{
    if (frame == nullptr || paths.empty() ||
        pageRequested.load(std::memory_order_acquire) != kPagePanel)
        return;
    auto nameOf = [](const std::string& path) {
        const std::size_t slash = path.find_last_of('/');
        return gui::readableName(slash == std::string::npos ? path : path.substr(slash + 1), "");
    };
    char text[kPathLength + 160];
    for (const std::string& path : paths) {
        if (!isBankPath(path)) continue;
        if (path.size() >= std::size_t(kPathLength)) {
            std::snprintf(text, sizeof text,
                          "%s\n\nThe path is longer than %d characters; kv-9 cannot open it.",
                          nameOf(path).c_str(), kPathLength - 1);
            showMessage(text, "File Open Error", kMessageError);
            return;
        }
        // Loaded at the next idle, as a recent file is.
        std::memcpy(fileActionPath, path.c_str(), path.size() + 1);
        fileAction = FileAction::recent;
        postUpdate();
        return;
    }
    std::snprintf(text, sizeof text,
                  "%s\n\nThis is not a SoundFont 2 bank: kv-9 loads .sf2 files. Drop a .sf2 "
                  "file on the panel, or choose one with File > Open.",
                  nameOf(paths.front()).c_str());
    showMessage(text, "File Open Error", kMessageError);
}

// ---- Setup and Help menus -------------------------------------------------------------------

void SoundFontEditor::chooseSetupMenu(int entry)
{
    auto set = [this](std::initializer_list<int> parameters, float value) {
        for (const int p : parameters)
            host.setParameterAutomated(p, value);
    };
    switch (entry) {
    case kSetupFullPerformance:
        set({kParamOscillatorMode, kParamAmpMode, kParamFilterMode}, 1.0f);
        break;
    case kSetupLightPerformance:
        set({kParamOscillatorMode, kParamAmpMode, kParamFilterMode}, 0.0f);
        break;
    case kSetupResetEnvelope:
        set({kParamAttack, kParamDecay, kParamRelease}, 0.5f);
        break;
    case kSetupResetFilter:
        set({kParamCutoff, kParamResonance}, 0.5f);
        break;
    case kSetupResetVibrato:
        set({kParamVibratoRate, kParamVibratoDepth, kParamVibratoDelay}, 0.5f);
        break;
    case kSetupIgnoreBank:
        // The opposite of the parameter, whatever the check mark showed.
        host.setParameterAutomated(kParamIgnoreBank,
                                   isOn(host.getParameter(kParamIgnoreBank)) ? 0.0f : 1.0f);
        break;
    default:
        break;
    }
}

void SoundFontEditor::chooseHelpMenu(int entry)
{
    if (entry == kHelpMaker)
        platform::openWebPage(product::kMakerWebPage);
    else if (entry == kHelpAbout)
        requestPage(kPageAbout);
}

} // namespace kv9
