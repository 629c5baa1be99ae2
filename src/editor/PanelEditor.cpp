/*
 * Holds the parts of an editor that do not depend on its controls. The size is fixed at
 * construction, open and close reset the page and the message owner, and showPage and selectPart
 * only record a number for a derived class to act on.
 */
#include "editor/PanelEditor.h"

#include <new>

#include "editor/PanelLayout.h"
#include "gui/CBitmap.h"
#include "platform/Dialogs.h"

namespace kv9 {

PanelEditor::PanelEditor(AudioEffect* effect) : AEffGUIEditor(effect)
{
    background = new (std::nothrow) gui::CBitmap(panel::kPanelBitmap);
    const int width = background != nullptr ? background->getWidth() : 0;
    const int height = background != nullptr ? background->getHeight() : 0;
    // Without the picture the panel keeps its fixed size all the same.
    rect.top = 0;
    rect.left = 0;
    // With no picture both sizes are 0, so the rectangle becomes 380 by 212.
    rect.bottom = static_cast<vst::int16>(height > 0 ? height : panel::kPanelHeight);
    rect.right = static_cast<vst::int16>(width > 0 ? width : panel::kPanelWidth);
}

PanelEditor::~PanelEditor()
{
    if (background != nullptr) background->forget();
}

bool PanelEditor::open(void* parentWindow)
{
    // Set together, so that the request and the page on screen agree at the start.
    pageRequested.store(panel::kPagePanel, std::memory_order_release);
    pageShown = panel::kPagePanel;
    return AEffGUIEditor::open(parentWindow);
}

void PanelEditor::close()
{
    // Cleared before the window goes, so a message box asked for from then on gets no owner.
    setMessageOwner(nullptr);
    AEffGUIEditor::close();
}

void PanelEditor::setParameter(int index, float value)
{
    postUpdate();
}

void PanelEditor::showPage(int index)
{
    pageShown = index;
}

void PanelEditor::selectPart(int base)
{
    partBase = base;
}

int PanelEditor::showMessage(const char* text, const char* caption, int type)
{
    platform::MessageRequest request;
    request.text = text != nullptr ? text : "";
    request.caption = caption;
    // The two halves are read apart: 0x24 gives the question icon and Yes/No. Values not listed
    // fall back to the warning icon and to OK.
    switch (type & 0xF0) {
    case 0x10:
        request.icon = platform::MessageIcon::error;
        break;
    case 0x20:
        request.icon = platform::MessageIcon::question;
        break;
    case 0x40:
        request.icon = platform::MessageIcon::information;
        break;
    default:
        request.icon = platform::MessageIcon::warning;
        break;
    }
    switch (type & 0x0F) {
    case 1:
        request.buttons = platform::MessageButtons::okCancel;
        break;
    case 4:
        request.buttons = platform::MessageButtons::yesNo;
        break;
    default:
        request.buttons = platform::MessageButtons::ok;
        break;
    }
    request.owner = messageOwner.load(std::memory_order_acquire);
    return static_cast<int>(platform::showMessageBox(request));
}

} // namespace kv9
