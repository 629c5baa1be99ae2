// Page 0: the about picture with the version line and an OK button that returns to the panel.
// GUI thread.
#pragma once

#include "editor/EditorPage.h"

namespace kv9 {

class ReleaseButton;
class TextLabel;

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

    ReleaseButton* getOkButton() const { return okButton; }
    TextLabel* getVersionLabel() const { return versionLabel; }

private:
    int vstVersion;
    ReleaseButton* okButton = nullptr; // held by the container
    TextLabel* versionLabel = nullptr; // held by the container
};

} // namespace kv9
