// Page 0: the about picture with the version line and an OK button that returns to the panel.
// GUI thread.
#pragma once

#include <string>

#include "editor/EditorPage.h"
#include "gui/CView.h"

namespace kv9 {

class ReleaseButton;
class TextLabel;

// The loaded bank's own words on the about page: its name, copyright and comment, one line
// each in a dark box below the page's text; nothing at all while there are none.
class BankInfoView : public gui::CView {
public:
    static constexpr int kLines = 3;
    explicit BankInfoView(const gui::CRect& size);
    // Texts as stored in the bank (UTF-8 or Latin-1); empty ones take no line.
    void setInfo(const std::string& name, const std::string& copyright, const std::string& comment);
    // The lines shown, top to bottom (empty when nothing is shown).
    const std::string& line(int index) const { return lines[index]; }
    bool isShown() const { return !lines[0].empty(); }
    void draw(gui::CDrawContext* context) override;

private:
    std::string lines[kLines];
};

class AboutPage : public EditorPage {
public:
    // `vstVersion` is the plug-in's reported VST version (2300 for 2.3).
    AboutPage(PanelEditor& editor, int vstVersion);

    // The container from the about picture, the OK button and the version line. 0, or -1 when
    // any of them cannot be built.
    int create(gui::CFrame* frame) override;
    // The OK button (which reports only its release) asks for the panel again.
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;

    // "Version 2.0.2 (VST 2.3/VSTGUI 2.2)" for the VST version 2300.
    static void versionText(int vstVersion, char* text, int size);

    // The loaded bank's name, copyright and comment (INAM, ICOP, ICMT) on the page.
    void setBankInfo(const std::string& name, const std::string& copyright,
                     const std::string& comment);
    BankInfoView* getBankInfoView() const { return bankInfo; }

    ReleaseButton* getOkButton() const { return okButton; }
    TextLabel* getVersionLabel() const { return versionLabel; }

private:
    int vstVersion;
    ReleaseButton* okButton = nullptr; // held by the container
    TextLabel* versionLabel = nullptr; // held by the container
    BankInfoView* bankInfo = nullptr;  // held by the container
};

} // namespace kv9
