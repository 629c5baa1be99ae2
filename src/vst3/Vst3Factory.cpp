#include "vst3/Vst3Factory.h"

#include "vst3/Vst3Ids.h"
#include "vst3/Vst3Instrument.h"
#include "vst3/Vst3Text.h"

#include <cstring>

namespace kv9 {

namespace {

using namespace vst3;
using namespace vst3ids;

// The one class's description, in the fields every version of the class info shares, then in
// those the second and the Unicode version add (copyText writes 8- or 16-bit text as the field
// is).
template <class Info> void fillClassInfo(Info& info)
{
    std::memset(&info, 0, sizeof info);
    kInstrumentClass.toBytes(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    copyText(info.category, kAudioModuleClass, PClassInfo::kCategorySize);
    copyText(info.name, kClassName, PClassInfo::kNameSize);
}

template <class Info> void fillClassInfo2(Info& info)
{
    fillClassInfo(info);
    info.classFlags = 0;
    copyText(info.subCategories, kSubCategories, PClassInfo2::kSubCategoriesSize);
    copyText(info.vendor, kVendor, PClassInfo2::kVendorSize);
    copyText(info.version, kVersion, PClassInfo2::kVersionSize);
    copyText(info.sdkVersion, kSdkVersion, PClassInfo2::kVersionSize);
}

} // namespace

Vst3Factory& Vst3Factory::instance()
{
    static Vst3Factory factory;
    return factory;
}

tresult Vst3Factory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid::FUnknown.matches(iid) || iid::IPluginFactory.matches(iid) ||
        iid::IPluginFactory2.matches(iid) || iid::IPluginFactory3.matches(iid)) {
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

tresult Vst3Factory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copyText(info->vendor, kVendor, PFactoryInfo::kNameSize);
    copyText(info->url, kUrl, PFactoryInfo::kURLSize);
    copyText(info->email, kEmail, PFactoryInfo::kEmailSize);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

tresult Vst3Factory::getClassInfo(int32 index, PClassInfo* info)
{
    if (info == nullptr || index != 0) return kInvalidArgument;
    fillClassInfo(*info);
    return kResultOk;
}

tresult Vst3Factory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (info == nullptr || index != 0) return kInvalidArgument;
    fillClassInfo2(*info);
    return kResultOk;
}

tresult Vst3Factory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (info == nullptr || index != 0) return kInvalidArgument;
    fillClassInfo2(*info);
    return kResultOk;
}

tresult Vst3Factory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr || !kInstrumentClass.matches(cid)) return kNoInterface;
    Vst3Instrument* instrument = nullptr;
    try {
        instrument = Vst3Instrument::create();
    } catch (...) {
        instrument = nullptr;
    }
    if (instrument == nullptr) return kOutOfMemory;
    const tresult answer = instrument->queryInterface(iid, obj);
    instrument->release(); // the caller's reference is the one queryInterface took
    return answer;
}

tresult Vst3Factory::setHostContext(FUnknown* context)
{
    return kResultOk;
}

} // namespace kv9
