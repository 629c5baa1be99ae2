// The module's plug-in factory: one instrument class. A single object for the module's
// lifetime; its reference count is kept for hosts that count, but it is never deleted.
#pragma once

#include "vst3/Vst3.h"

namespace kv9 {

class Vst3Factory final : public vst3::IPluginFactory3 {
public:
    static Vst3Factory& instance();

    vst3::tresult KV9_VST3CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 KV9_VST3CALL addRef() override { return 1; }
    vst3::uint32 KV9_VST3CALL release() override { return 1; }

    vst3::tresult KV9_VST3CALL getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 KV9_VST3CALL countClasses() override { return 1; }
    vst3::tresult KV9_VST3CALL getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    // Host thread: a new instance of the class `cid`, as the interface `iid`.
    vst3::tresult KV9_VST3CALL createInstance(vst3::FIDString cid, vst3::FIDString iid,
                                              void** obj) override;
    vst3::tresult KV9_VST3CALL getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;
    vst3::tresult KV9_VST3CALL getClassInfoUnicode(vst3::int32 index,
                                                   vst3::PClassInfoW* info) override;
    vst3::tresult KV9_VST3CALL setHostContext(vst3::FUnknown* context) override;

private:
    Vst3Factory() = default;
    ~Vst3Factory() = default;
};

} // namespace kv9
