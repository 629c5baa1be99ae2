/*
 * Extends the container that EditorPage::create builds with an OK button and a version label, then
 * turns the button's change into a request for the panel page. The base create must succeed first,
 * because both views are added to its container.
 */
#include "editor/AboutPage.h"

#include <cstdio>
#include <new>

#include "editor/PanelEditor.h"
#include "editor/PanelLayout.h"
#include "editor/ProductInfo.h"
#include "editor/ReleaseButton.h"
#include "editor/TextLabel.h"
#include "gui/CBitmap.h"
#include "gui/CViewContainer.h"

namespace kv9 {

namespace {
gui::CRect toRect(const panel::Rect& r)
{
    return gui::CRect(r.left, r.top, r.right, r.bottom);
}
} // namespace

AboutPage::AboutPage(PanelEditor& editor, int vstVersion)
    : EditorPage(editor, panel::kAboutBitmap), vstVersion(vstVersion)
{
}

void AboutPage::versionText(int vstVersion, char* text, int size)
{
    // The thousands give the major number and the hundreds the minor: 2300 / 1000 is 2 and 300 /
    // 100 is 3. Text longer than the buffer is cut by snprintf.
    std::snprintf(text, static_cast<std::size_t>(size), "Version %s (VST %d.%d/VSTGUI %d.%d)",
                  product::kEditorVersion, vstVersion / 1000, (vstVersion % 1000) / 100,
                  product::kToolkitVersionMajor, product::kToolkitVersionMinor);
}

int AboutPage::create(gui::CFrame* frame)
{
    // Read before the base call, which returns 0 for a new and for an existing container alike;
    // without it a repeated create would add a second button and label.
    const bool fresh = container == nullptr;
    if (EditorPage::create(frame) != 0) return -1;
    if (!fresh) return 0;

    auto* okPicture = new (std::nothrow) gui::CBitmap(panel::kOkButtonBitmap);
    if (okPicture == nullptr) return -1;
    okButton =
        new (std::nothrow) ReleaseButton(toRect(panel::kOkButtonRect), &editor, panel::kTagOk,
                                         panel::kButtonFrameHeight, okPicture, gui::CPoint(0, 0));
    // Dropped before the null test, so the creating reference is also given up when the button
    // could not be allocated.
    okPicture->forget();
    if (okButton == nullptr) return -1;
    okButton->setTransparency(true);
    container->addView(okButton);

    char text[TextLabel::kMaxTextLength + 1];
    versionText(vstVersion, text, sizeof text);
    versionLabel = new (std::nothrow) TextLabel(toRect(panel::kVersionTextRect));
    if (versionLabel == nullptr) return -1;
    versionLabel->setFont(gui::kNormalFontSmall);
    versionLabel->setFontColor(gui::kWhiteCColor);
    versionLabel->setBackColor(gui::kBlackCColor);
    versionLabel->setFrameColor(gui::kBlackCColor);
    versionLabel->setHoriAlign(gui::kLeftText);
    versionLabel->setText(text);
    container->addView(versionLabel);
    return 0;
}

void AboutPage::valueChanged(gui::CDrawContext* context, gui::CControl* control)
{
    if (control->getTag() == panel::kTagOk) editor.requestPage(panel::kPagePanel);
    control->update(context);
}

} // namespace kv9
