/*
 * Builds the about page over its picture: an OK button, the version line and a box with the loaded
 * bank's texts. The page creates its views once per container and hands them to it, keeping plain
 * pointers for later calls. Bank texts reach the box through the page, which passes them on only
 * once the box exists. The box stores them as packed lines, and whether it shows at all follows
 * from its first line.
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
#include "gui/CDrawContext.h"
#include "gui/CViewContainer.h"
#include "gui/Text.h"

namespace kv9 {

namespace {
gui::CRect toRect(const panel::Rect& r)
{
    return gui::CRect(r.left, r.top, r.right, r.bottom);
}
} // namespace

BankInfoView::BankInfoView(const gui::CRect& size) : gui::CView(size)
{
    setTransparency(true);
}

void BankInfoView::setInfo(const std::string& name, const std::string& copyright,
                           const std::string& comment)
{
    std::string shown[kLines];
    int n = 0;
    auto add = [&](const std::string& prefix, const std::string& text) {
        const std::string readable = gui::readableName(text, "");
        if (!readable.empty()) shown[n++] = prefix + readable;
    };
    add("Bank: ", name);
    add("", copyright);
    // A comment may run over many lines: its first one shows.
    add("", comment.substr(0, comment.find_first_of("\r\n")));
    bool changed = false;
    for (int i = 0; i < kLines; ++i) {
        changed |= shown[i] != lines[i];
        lines[i] = shown[i];
    }
    // Setting the same texts again causes no redraw.
    if (changed) setDirty();
}

void BankInfoView::draw(gui::CDrawContext* context)
{
    if (context != nullptr && isShown()) {
        context->setFillColor(gui::kBlackCColor);
        context->fillRect(size);
        context->setFont(gui::kNormalFontVerySmall);
        context->setFontColor(gui::kWhiteCColor);
        // For the page's 42-pixel box this gives 14-pixel rows, with tops at 140, 154 and 168.
        const int rowHeight = size.height() / kLines;
        for (int i = 0; i < kLines && !lines[i].empty(); ++i) {
            const int top = size.top + i * rowHeight;
            context->drawString(lines[i].c_str(),
                                gui::CRect(size.left + 2, top, size.right - 2, top + rowHeight),
                                gui::kLeftText);
        }
    }
    // Cleared even when nothing was painted, or an emptied box would stay marked for redrawing.
    dirty = false;
}

AboutPage::AboutPage(PanelEditor& editor, int vstVersion)
    : EditorPage(editor, panel::kAboutBitmap), vstVersion(vstVersion)
{
}

void AboutPage::versionText(int vstVersion, char* text, int size)
{
    // 2300 gives 2300 / 1000 = 2 and 300 / 100 = 3, so "2.3"; the last two digits are dropped. A
    // text too long for `size` is cut and still terminated.
    std::snprintf(text, static_cast<std::size_t>(size), "Version %s (VST %d.%d/VSTGUI %d.%d)",
                  product::kEditorVersion, vstVersion / 1000, (vstVersion % 1000) / 100,
                  product::kToolkitVersionMajor, product::kToolkitVersionMinor);
}

int AboutPage::create(gui::CFrame* frame)
{
    // Taken before the base call, which fills `container`; a repeated create must not add the
    // views twice.
    const bool fresh = container == nullptr;
    if (EditorPage::create(frame) != 0) return -1;
    if (!fresh) return 0;

    auto* okPicture = new (std::nothrow) gui::CBitmap(panel::kOkButtonBitmap);
    if (okPicture == nullptr) return -1;
    okButton =
        new (std::nothrow) ReleaseButton(toRect(panel::kOkButtonRect), &editor, panel::kTagOk,
                                         panel::kButtonFrameHeight, okPicture, gui::CPoint(0, 0));
    // Gives up the creating reference before the null check, so the picture is released on the
    // failure path too.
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

    // Over the page's last line (how to open a bank), which a loaded bank makes needless.
    bankInfo = new (std::nothrow) BankInfoView(gui::CRect(13, 140, 240, 182));
    if (bankInfo == nullptr) return -1;
    container->addView(bankInfo);
    return 0;
}

void AboutPage::setBankInfo(const std::string& name, const std::string& copyright,
                            const std::string& comment)
{
    // Before create has built the box the texts are dropped, not kept, so they must be set after
    // it.
    if (bankInfo != nullptr) bankInfo->setInfo(name, copyright, comment);
}

void AboutPage::valueChanged(gui::CDrawContext* context, gui::CControl* control)
{
    // This only records the request; the page stays up until the editor's next idle, so the
    // control can still be updated below.
    if (control->getTag() == panel::kTagOk) editor.requestPage(panel::kPagePanel);
    control->update(context);
}

} // namespace kv9
