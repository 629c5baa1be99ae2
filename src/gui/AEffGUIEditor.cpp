/*
 * Forwards the host's editor calls to the frame and tolerates its absence, since there is none
 * before a derived editor builds it or after close. Update requests cross threads through one
 * atomic flag, which idle consumes on the GUI thread.
 */
#include "gui/AEffGUIEditor.h"

#include <chrono>
#include <thread>

#include "gui/CFrame.h"

namespace kv9::gui {

AEffGUIEditor::AEffGUIEditor(AudioEffect* e) : effect(e) {}

AEffGUIEditor::~AEffGUIEditor()
{
    if (frame) {
        frame->forget();
        frame = nullptr;
    }
}

bool AEffGUIEditor::getRect(vst::ERect** out)
{
    if (!out) return false;
    scaledRect.top = vst::int16(rect.top * scale);
    scaledRect.left = vst::int16(rect.left * scale);
    scaledRect.bottom = vst::int16(rect.bottom * scale);
    scaledRect.right = vst::int16(rect.right * scale);
    *out = &scaledRect;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow)
{
    systemWindow = parentWindow;
    return true;
}

void AEffGUIEditor::close()
{
    if (frame) {
        // Gives up the editor's reference; clearing the pointer keeps the destructor from
        // releasing it again.
        frame->forget();
        frame = nullptr;
    }
    systemWindow = nullptr;
}

void AEffGUIEditor::idle()
{
    // The flag is cleared before update runs, so a request arriving meanwhile is kept for the next
    // idle. Several requests before one idle cause one update.
    if (updateFlag.exchange(false, std::memory_order_acq_rel)) {
        update();
        if (frame) frame->requestUpdate();
    }
    if (frame) frame->idle();
}

void AEffGUIEditor::postUpdate()
{
    updateFlag.store(true, std::memory_order_release);
}

void AEffGUIEditor::draw(vst::ERect*)
{
    if (frame) {
        frame->setDirty(true);
        frame->redrawDirty();
    }
}

void AEffGUIEditor::doIdleStuff()
{
    if (frame) frame->idle();
}

void AEffGUIEditor::wait(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void AEffGUIEditor::setContentScale(float hostScale)
{
    const int newScale = hostScale >= 1.5f ? 2 : 1;
    if (newScale == scale) return;
    // Stored before the host is called, so a getRect made during the resize already answers the
    // new size.
    scale = newScale;
    if (frame) {
        frame->setScale(scale);
        if (effect)
            effect->callHost(vst::audioMasterSizeWindow, (rect.right - rect.left) * scale,
                             static_cast<vst::intptr>(rect.bottom - rect.top) * scale);
    }
}

} // namespace kv9::gui
