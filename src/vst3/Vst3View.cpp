/*
 * Shows the plug-in's editor inside a window the host supplies and keeps it alive from a periodic
 * timer. setFrame looks in the host's frame for a run loop; attached opens the editor and starts
 * the timer, on that run loop if there is one and otherwise, on Windows, on a thread timer.
 * onTimer then drives the editor until close stops the timer and shuts the editor. open_ marks
 * that span, so removed, detachInstrument and the destructor can share close without closing
 * twice. The instrument can go before the view does, which is why methods that reach its core test
 * both pointers first.
 */
#include "vst3/Vst3View.h"

#include "vst3/Vst3Instrument.h"

#include <cstring>
#include <new>

#if defined(_WIN32)
// MinGW's C++ headers (included above) may have defined these already.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace kv9 {

namespace {

using namespace vst3;

// The editor's idle rate: 30 times a second, as VST 2 hosts call it.
constexpr TimerInterval kIdleMilliseconds = 33;
// The program list is looked at again about once a second (a bank loaded from the editor).
constexpr int kTicksPerListCheck = 30;

#if defined(_WIN32)
constexpr const char* kPlatformType = kPlatformTypeHWND;
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

#if defined(_WIN32)
// Windows hosts have no run loop to offer: a thread timer of the GUI thread does the editor's
// work, found again by its id. Views live on that one thread, so the table needs no lock.
struct WindowsTimer {
    UINT_PTR id;
    Vst3View* view;
};
WindowsTimer windowsTimers[16] = {};

// A timer made without a window gets its id from the system, and that id is all the callback has
// to find its view by.
void CALLBACK onWindowsTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    for (const WindowsTimer& t : windowsTimers)
        if (t.id == id && t.view != nullptr) t.view->onTimer();
}

void startWindowsTimer(Vst3View* view)
{
    for (WindowsTimer& t : windowsTimers)
        if (t.view == nullptr) {
            // The view is entered only once SetTimer has returned an id, so a failed start leaves
            // the slot free for another view.
            t.id = SetTimer(nullptr, 0, static_cast<UINT>(kIdleMilliseconds), &onWindowsTimer);
            if (t.id != 0) t.view = view;
            return;
        }
}

void stopWindowsTimer(Vst3View* view)
{
    for (WindowsTimer& t : windowsTimers)
        if (t.view == view) {
            // The slot holds the sole copy of the id, so the timer is killed before the slot is
            // cleared.
            KillTimer(nullptr, t.id);
            t = WindowsTimer{};
        }
}
#endif

} // namespace

Vst3View* Vst3View::create(Vst3Instrument& instrument)
{
    return new (std::nothrow) Vst3View(instrument);
}

Vst3View::Vst3View(Vst3Instrument& instrument) : instrument_(&instrument)
{
    instrument_->addRef();
}

Vst3View::~Vst3View()
{
    // The order matters: close still needs the run loop and the instrument, setFrame(nullptr) then
    // gives back the run loop and the frame, and the instrument hears of the closing before its
    // reference is dropped.
    close();
    setFrame(nullptr);
    if (instrument_ != nullptr) {
        instrument_->viewClosed(this);
        instrument_->release();
    }
}

tresult Vst3View::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // Each base has its own pointer value, so the cast must match the interface asked for.
    // FUnknown is answered through IPlugView, which gives the same pointer at each request.
    if (iid::FUnknown.matches(iid) || iid::IPlugView.matches(iid))
        *obj = static_cast<IPlugView*>(this);
    else if (iid::IPlugViewContentScaleSupport.matches(iid))
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (iid::ITimerHandler.matches(iid))
        *obj = static_cast<ITimerHandler*>(this);
    if (*obj == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Vst3View::addRef()
{
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 Vst3View::release()
{
    // fetch_sub returns the count before the subtraction, so 1 gives 0 here and the view deletes
    // itself. Acquire-release order makes other threads' earlier writes visible to the destructor.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult Vst3View::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3View::attached(void* parent, FIDString type)
{
    if (instrument_ == nullptr || instrument_->core() == nullptr) return kResultFalse;
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    if (open_) return kResultFalse;
#if !defined(_WIN32)
    // Without the host's run loop the editor would get no events and no redraws.
    if (runLoop_ == nullptr) return kResultFalse;
#endif
    // A failed open returns before open_ is set or a timer started, so there is nothing to undo.
    if (!instrument_->core()->openEditor(parent)) return kResultFalse;
    open_ = true;
    ticks_ = 0;
    if (runLoop_ != nullptr) runLoop_->registerTimer(this, kIdleMilliseconds);
#if defined(_WIN32)
    if (runLoop_ == nullptr) startWindowsTimer(this);
#endif
    return kResultOk;
}

void Vst3View::close()
{
    if (!open_) return;
    // The timer stops before the editor closes, so no tick is scheduled for an editor that is
    // gone.
    if (runLoop_ != nullptr) runLoop_->unregisterTimer(this);
#if defined(_WIN32)
    stopWindowsTimer(this);
#endif
    if (instrument_ != nullptr && instrument_->core() != nullptr)
        instrument_->core()->closeEditor();
    open_ = false;
}

tresult Vst3View::removed()
{
    if (!open_) return kResultFalse;
    close();
    return kResultOk;
}

tresult Vst3View::onWheel(float distance)
{
    if (!open_ || instrument_ == nullptr || instrument_->core() == nullptr) return kResultFalse;
    return instrument_->core()->editorWheel(distance) ? kResultTrue : kResultFalse;
}

tresult Vst3View::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    // The editor reads its own window's keys.
    return kResultFalse;
}

tresult Vst3View::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    return kResultFalse;
}

tresult Vst3View::getSize(ViewRect* size)
{
    if (size == nullptr) return kInvalidArgument;
    int width = 0;
    int height = 0;
    if (instrument_ == nullptr || instrument_->core() == nullptr ||
        !instrument_->core()->editorSize(width, height))
        return kResultFalse;
    size->left = 0;
    size->top = 0;
    size->right = width;
    size->bottom = height;
    return kResultOk;
}

tresult Vst3View::onSize(ViewRect* newSize)
{
    // The editor has one size per scale; the host may only confirm it.
    return newSize != nullptr ? kResultOk : kInvalidArgument;
}

tresult Vst3View::onFocus(TBool state)
{
    return kResultOk;
}

tresult Vst3View::setFrame(IPlugFrame* frame)
{
    if (runLoop_ != nullptr) {
        // A timer registered for an open editor must leave the old run loop while the reference to
        // it is still held.
        if (open_) runLoop_->unregisterTimer(this);
        runLoop_->release();
        runLoop_ = nullptr;
    }
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    if (frame_ == nullptr) return kResultOk;
    frame_->addRef();
    TUID id;
    iid::IRunLoop.toBytes(id);
    void* loop = nullptr;
    // A successful query hands over a reference, which runLoop_ keeps until the next setFrame. If
    // the editor is already open, its timer moves to the new loop.
    if (frame_->queryInterface(id, &loop) == kResultOk && loop != nullptr) {
        runLoop_ = static_cast<IRunLoop*>(loop);
        if (open_) runLoop_->registerTimer(this, kIdleMilliseconds);
    }
    return kResultOk;
}

tresult Vst3View::canResize()
{
    return kResultFalse;
}

tresult Vst3View::checkSizeConstraint(ViewRect* rect)
{
    if (rect == nullptr) return kInvalidArgument;
    // Whatever size the host proposes is overwritten with the editor's own, so the answer is the
    // one size allowed at the current scale.
    ViewRect own{};
    if (getSize(&own) != kResultOk) return kResultFalse;
    *rect = own;
    return kResultOk;
}

tresult Vst3View::setContentScaleFactor(float factor)
{
    if (instrument_ == nullptr || instrument_->core() == nullptr) return kResultFalse;
    ViewRect before{};
    const bool hadSize = getSize(&before) == kResultOk;
    instrument_->core()->setEditorScale(factor);
    ViewRect after{};
    // The host is asked to resize only if the scale really changed the width or height; without a
    // frame the scale still applies.
    if (hadSize && getSize(&after) == kResultOk && frame_ != nullptr &&
        (after.right != before.right || after.bottom != before.bottom))
        frame_->resizeView(this, &after);
    return kResultOk;
}

void Vst3View::onTimer()
{
    if (!open_ || instrument_ == nullptr || instrument_->core() == nullptr) return;
    instrument_->core()->idleEditor();
    // 30 ticks of 33 ms make 990 ms between two looks at the program list.
    if (++ticks_ >= kTicksPerListCheck) {
        ticks_ = 0;
        instrument_->refreshProgramList();
    }
}

void Vst3View::detachInstrument()
{
    // close reaches the editor through the instrument, so it must run before the reference is
    // released. With the pointer null, the destructor later skips viewClosed and a second release.
    close();
    if (instrument_ != nullptr) instrument_->release();
    instrument_ = nullptr;
}

} // namespace kv9
