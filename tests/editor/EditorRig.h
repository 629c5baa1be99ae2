// The plug-in built in this process with its own editor, driven the way a host drives it: the
// dispatcher's editor opcodes (open, idle, keys, the wheel message, close), and the toolkit's
// mouse input into the editor's frame. The window is headless (the toolkit's framebuffer), the
// LED's clock is stepped by hand, and the dialogs and the browser are scripted.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "../plugin/PluginRig.h"
#include "TempFolder.h"
#include "editor/ActivityLed.h"
#include "editor/ReleaseButton.h"
#include "editor/SoundFontEditor.h"
#include "editor/TextLabel.h"
#include "gui/Toolkit.h"
#include "gui/headless/HeadlessWindow.h"
#include "platform/System.h"

namespace kv9::test {

// The layout's names; the parameter numbers are the plug-in's (plugin/Parameters.h).
using panel::ButtonLayout;
using panel::kAboutBitmap;
using panel::kAmplifierRect;
using panel::kBankRect;
using panel::kBendRect;
using panel::kButtonCount;
using panel::kButtonFrameHeight;
using panel::kButtons;
using panel::kDownArrowBitmap;
using panel::kEditMenuRect;
using panel::kFileClose;
using panel::kFileFieldRect;
using panel::kFileFirstRecent;
using panel::kFileMenuRect;
using panel::kFileOpen;
using panel::kFilterRect;
using panel::kHelpAbout;
using panel::kHelpMaker;
using panel::kHelpMenuRect;
using panel::kKeyRect;
using panel::kKnobBitmap;
using panel::kKnobCount;
using panel::kKnobFrameHeight;
using panel::kKnobFrames;
using panel::kKnobs;
using panel::kLedOffBitmap;
using panel::kLedOnBitmap;
using panel::kLedRect;
using panel::kLeftArrowBitmap;
using panel::kMinusBitmap;
using panel::kModeFieldBitmap;
using panel::KnobLayout;
using panel::kOkButtonBitmap;
using panel::kOkButtonRect;
using panel::kOscillatorRect;
using panel::kPageAbout;
using panel::kPagePanel;
using panel::kPageStandby;
using panel::kPanDisplay;
using panel::kPanelBitmap;
using panel::kPanelHeight;
using panel::kPanelWidth;
using panel::kPlusBitmap;
using panel::kPolyRect;
using panel::kProgramFieldBitmap;
using panel::kProgramRect;
using panel::kRightArrowBitmap;
using panel::kSetupFullPerformance;
using panel::kSetupIgnoreBank;
using panel::kSetupLightPerformance;
using panel::kSetupMenuRect;
using panel::kSetupResetEnvelope;
using panel::kSetupResetFilter;
using panel::kSetupResetVibrato;
using panel::kSetupTitle;
using panel::kSmallFieldBitmap;
using panel::kStandbyBitmap;
using panel::kTagAmplifier;
using panel::kTagBank;
using panel::kTagBend;
using panel::kTagDownArrow;
using panel::kTagEditMenu;
using panel::kTagFileField;
using panel::kTagFileMenu;
using panel::kTagFilter;
using panel::kTagHelpMenu;
using panel::kTagKey;
using panel::kTagLeftArrow;
using panel::kTagMinus;
using panel::kTagOk;
using panel::kTagOscillator;
using panel::kTagPlus;
using panel::kTagPoly;
using panel::kTagProgram;
using panel::kTagRightArrow;
using panel::kTagSetupMenu;
using panel::kTagType;
using panel::kTagUpArrow;
using panel::kTuneDisplay;
using panel::kTypeRect;
using panel::kUpArrowBitmap;
using panel::kVersionTextRect;
using panel::kVolumeDisplay;
using panel::kWideFieldBitmap;
using panel::Rect;

// The editor's clock: milliseconds a test sets.
inline std::atomic<std::uint32_t> editorNow{1000};
inline std::uint32_t editorClock()
{
    return editorNow.load();
}

// Web pages the Help menu opened.
inline std::vector<std::string> openedPages;
inline bool recordPage(const char* url)
{
    openedPages.emplace_back(url);
    return true;
}

class EditorRig {
public:
    EditorRig()
    {
        editor = dynamic_cast<SoundFontEditor*>(rig.plugin->getEditor());
        EXPECT_NE(editor, nullptr);
        editor->setWindowFactory([](int w, int h, gui::WindowEvents& events) {
            return gui::createHeadlessWindow(w, h, events);
        });
        editor->setClock(&editorClock);
        openedPages.clear();
        previousOpener = platform::setWebPageOpener(&recordPage);
    }
    ~EditorRig() { platform::setWebPageOpener(previousOpener); }

    // ---- the host's calls ----
    bool open() { return rig.dispatch(vst::effEditOpen, 0, 0, &parentWindow) == 1; }
    void close() { rig.dispatch(vst::effEditClose); }
    void idle(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            rig.dispatch(vst::effEditIdle);
    }
    vst::ERect rect()
    {
        vst::ERect* r = nullptr;
        rig.dispatch(vst::effEditGetRect, 0, 0, &r);
        return r != nullptr ? *r : vst::ERect{};
    }
    vst::intptr key(int character, int modifiers, bool down = true)
    {
        return rig.dispatch(down ? vst::effEditKeyDown : vst::effEditKeyUp, character, 0, nullptr,
                            float(modifiers));
    }
    vst::intptr wheel(float distance)
    {
        return rig.dispatch(vst::effVendorSpecific, vst::kVendorWheelIndex, vst::kVendorWheelValue,
                            nullptr, distance);
    }
    void resume() { rig.dispatch(vst::effMainsChanged, 0, 1); }
    void suspend() { rig.dispatch(vst::effMainsChanged, 0, 0); }
    // Loads a bank through the file parameter (as the host's automation or a chunk would), and
    // waits for the plug-in's loader to carry it out.
    void load(const std::string& path)
    {
        rig.plugin->setFilePath(path.c_str(), 0);
        rig.set(kParamFile, 0.0f);
        rig.set(kParamFile, 1.0f);
        rig.settle();
    }

    // ---- the toolkit's mouse input, in panel pixels ----
    gui::CFrame* frame() const { return editor->getFrame(); }
    static gui::MouseEvent at(int x, int y, int modifiers = 0, int clicks = 1)
    {
        gui::MouseEvent e;
        e.x = x;
        e.y = y;
        e.buttons = gui::kLButton;
        e.modifiers = modifiers;
        e.clickCount = clicks;
        return e;
    }
    void press(int x, int y, int modifiers = 0, int clicks = 1)
    {
        frame()->onMouseDown(at(x, y, modifiers, clicks));
    }
    void release(int x, int y) { frame()->onMouseUp(at(x, y)); }
    void click(int x, int y, int modifiers = 0, int clicks = 1)
    {
        press(x, y, modifiers, clicks);
        release(x, y);
    }
    // The middle of a rectangle of the layout.
    void clickAt(const Rect& r) { click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // A choice in a menu, as its pop-up makes it (separators counted).
    void choose(gui::COptionMenu* menu, int entry) { ASSERT_TRUE(menu->takeChoice(entry)); }
    // The frame's picture after the next redraw.
    const gui::FrameBuffer& picture()
    {
        frame()->redrawDirty();
        return frame()->getFrameBuffer();
    }

    // ---- reading the panel ----
    static std::string text(gui::COptionMenu* menu, int entry) { return menu->getEntryText(entry); }
    static std::string current(gui::COptionMenu* menu)
    {
        char t[gui::CParamDisplay::kStringSize];
        menu->getCurrent(t);
        return menu->getCurrent() < 0 ? std::string("(none)") : std::string(t);
    }
    static std::vector<std::string> entries(gui::COptionMenu* menu)
    {
        std::vector<std::string> out;
        for (int i = 0; i < menu->getNbEntries(); ++i)
            out.push_back(menu->getEntryText(i));
        return out;
    }
    static std::string shown(gui::CParamDisplay* display)
    {
        char t[gui::CParamDisplay::kStringSize];
        display->getDisplayString(display->getValue(), t);
        return t;
    }
    bool ledInFrame() const
    {
        return editor->activityLed() != nullptr && frame()->isChild(editor->activityLed());
    }
    bool pageInFrame(EditorPage* page) const
    {
        return page != nullptr && page->getContainer() != nullptr &&
               frame()->isChild(page->getContainer());
    }

    PluginRig rig;
    SoundFontEditor* editor = nullptr;
    int parentWindow = 0; // any address will do: the window is headless

private:
    platform::WebPageOpener previousOpener = nullptr;
};

// A bank with melodic presets 0 "Piano", 5 "Bass", 7 "Pad" in bank 0, program 5 "Deep Bass" in
// bank 10, and drum kits 0 "Kit" and 25 "Brush Kit".
inline std::string programBankFile(const std::string& name)
{
    SoundFontBuilder b;
    const int s = b.addSample({.name = "tone", .data = sine(440.0, 44100, 2205)});
    const int i = b.addInstrument({.name = "tone", .zones = {{.sample = s}}});
    auto preset = [&](const char* presetName, int bank, int program) {
        b.addPreset({.name = presetName,
                     .bank = std::uint16_t(bank),
                     .program = std::uint16_t(program),
                     .zones = {{.instrument = i}}});
    };
    preset("Piano", 0, 0);
    preset("Bass", 0, 5);
    preset("Pad", 0, 7);
    preset("Deep Bass", 10, 5);
    preset("Kit", 128, 0);
    preset("Brush Kit", 128, 25);
    return b.writeTemp(name);
}

} // namespace kv9::test
