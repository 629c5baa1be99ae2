// The editor inside the host's window, as VST 3's plug-in view. On Linux the view has no
// thread of its own: it asks the host's frame for its run loop and does the editor's periodic
// work (window events, redraws) in the run loop's timer. All calls come on the host's GUI
// thread.
#pragma once

#include <atomic>

#include "vst3/Vst3.h"

namespace kv9 {

class Vst3Instrument;

class Vst3View final : public vst3::IPlugView,
                       public vst3::IPlugViewContentScaleSupport,
                       public vst3::ITimerHandler {
public:
    // Reference count 1; holds a reference to `instrument` until it is destroyed.
    static Vst3View* create(Vst3Instrument& instrument);

    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override;
    vst3::uint32 KV9_VST3CALL release() override;

    vst3::tresult KV9_VST3CALL isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult KV9_VST3CALL attached(void* parent, vst3::FIDString type) override;
    vst3::tresult KV9_VST3CALL removed() override;
    vst3::tresult KV9_VST3CALL onWheel(float distance) override;
    vst3::tresult KV9_VST3CALL onKeyDown(vst3::char16 key, vst3::int16 keyCode,
                                         vst3::int16 modifiers) override;
    vst3::tresult KV9_VST3CALL onKeyUp(vst3::char16 key, vst3::int16 keyCode,
                                       vst3::int16 modifiers) override;
    vst3::tresult KV9_VST3CALL getSize(vst3::ViewRect* size) override;
    vst3::tresult KV9_VST3CALL onSize(vst3::ViewRect* newSize) override;
    vst3::tresult KV9_VST3CALL onFocus(vst3::TBool state) override;
    vst3::tresult KV9_VST3CALL setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult KV9_VST3CALL canResize() override;
    vst3::tresult KV9_VST3CALL checkSizeConstraint(vst3::ViewRect* rect) override;

    // The host's display scale: 2.0 selects the editor at 200 %.
    vst3::tresult KV9_VST3CALL setContentScaleFactor(float factor) override;

    // The run loop's timer: the editor's idle.
    void KV9_VST3CALL onTimer() override;

    // The instrument is terminated: the view closes its editor and lets go of it.
    void detachInstrument();

private:
    explicit Vst3View(Vst3Instrument& instrument);
    ~Vst3View();
    void close();

    std::atomic<vst3::uint32> references_{1};
    Vst3Instrument* instrument_;
    vst3::IPlugFrame* frame_ = nullptr;
    vst3::IRunLoop* runLoop_ = nullptr;
    bool open_ = false;
    int ticks_ = 0;
};

} // namespace kv9
