#include "voice/VoiceManager.h"

#include "Capacities.h"

#include "voice/FilterGroup.h"

#include <algorithm>
#include <new>

namespace kv9 {

VoiceManager::VoiceManager(int maxVoices, int outputCount, int fileCount, int portCount,
                           int groupCount)
    : VoicePool(maxVoices, outputCount), fileCount_(1), portCount_(1), groupCount_(1)
{
    // One file slot, one port and one group, whatever the caller asks for.
    static_assert(kMaxFileSlots >= 1 && kMaxRegionSets >= 1);
}

VoiceManager::~VoiceManager()
{
    // Voices may hold regions of the sets and data of the files: silence them first.
    for (int i = 0; i < maxVoices_; ++i)
        if (voices_[i]) voices_[i]->setIdle();
    for (RegionSet*& set : regionSets_) {
        delete set;
        set = nullptr;
    }
    for (SoundFontFile*& f : files_) {
        delete f;
        f = nullptr;
    }
}

int VoiceManager::resume()
{
    if (!rateTables_) {
        rateTables_ = rateTablesFor(sampleRate_);
        if (!rateTables_) return Result::outOfMemory;
    }
    for (int i = 0; i < maxVoices_; ++i) {
        if (!voices_[i]) {
            SoundFontVoice* v = new (std::nothrow) SoundFontVoice(outputCount_, *rateTables_);
            if (!v) return Result::outOfMemory;
            voices_[i] = v;
            soundFontVoices_[i] = v;
            made_[madeCount_++] = v;
        }
    }
    for (int f = 0; f < fileCount_; ++f) {
        if (!files_[f]) {
            files_[f] = new (std::nothrow) SoundFontFile();
            if (!files_[f]) return Result::outOfMemory;
        }
        files_[f]->setOutputRate(sampleRate_);
    }
    for (int s = 0; s < portCount_ + groupCount_ - 1; ++s) {
        if (!regionSets_[s]) {
            regionSets_[s] = new (std::nothrow) RegionSet();
            if (!regionSets_[s]) return Result::outOfMemory;
        }
        int r = regionSets_[s]->allocateRegions();
        if (r != 0) return r;
    }
    return VoicePool::resume();
}

int VoiceManager::setSampleRate(float rate)
{
    if (!(rate > 0.0f)) rate = kDefaultSampleRate;
    if (rateTables_) {
        const RateTables* tables = rateTablesFor(rate);
        if (!tables) return Result::outOfMemory;
        rateTables_ = tables;
    }
    int r = VoicePool::setSampleRate(rate);
    // The banks' presets resolved at the new rate, before the region sets reload from them.
    for (SoundFontFile* f : files_)
        if (f) f->setOutputRate(sampleRate_);
    for (RegionSet* set : regionSets_)
        if (set) set->setOutputRate(sampleRate_);
    return r;
}

int VoiceManager::setBlockSize(int n)
{
    if (n <= 0) n = kDefaultBlockSize;
    // Fading voices render through the scratch buffers about to be replaced.
    flushFades();
    if (n != scratchSize_ || !floatScratch_ || !shortScratch_) {
        const size_t size = static_cast<size_t>(n) * FilterGroup::kCapacity;
        std::unique_ptr<float[]> floats(new (std::nothrow) float[size]());
        std::unique_ptr<int16_t[]> shorts(new (std::nothrow) int16_t[size]());
        // Without the new buffers the voices keep rendering through the old ones, in slices of
        // the old size: nothing points into freed memory.
        if (!floats || !shorts) return Result::blockAllocationFailed;
        floatScratch_ = std::move(floats);
        shortScratch_ = std::move(shorts);
        scratchSize_ = n;
    }
    for (int i = 0; i < maxVoices_; ++i)
        useScratchSlot(i, 0);
    return VoicePool::setBlockSize(n);
}

void VoiceManager::useScratchSlot(int index, int slot)
{
    SoundFontVoice* v = soundFontVoices_[index];
    if (!v || !floatScratch_ || !shortScratch_) return;
    const size_t offset = static_cast<size_t>(scratchSize_) * slot;
    v->setScratchBuffers(floatScratch_.get() + offset, shortScratch_.get() + offset);
}

Voice* VoiceManager::createSpareVoice()
{
    if (!rateTables_ || madeCount_ >= kMaxVoices + kMaxFadingVoices) return nullptr;
    SoundFontVoice* v = new (std::nothrow) SoundFontVoice(outputCount_, *rateTables_);
    if (v) made_[madeCount_++] = v;
    return v; // without it, steals render their fades at once
}

SoundFontVoice* VoiceManager::soundFontVoiceOf(const Voice* voice) const
{
    for (int i = 0; i < madeCount_; ++i)
        if (static_cast<const Voice*>(made_[i]) == voice) return made_[i];
    return nullptr;
}

void VoiceManager::voiceReplaced(int index)
{
    soundFontVoices_[index] = soundFontVoiceOf(voices_[index]);
    // A note starts on it next, and its filter takes its control stream from the voice's
    // scratch buffers there: a spare that never rendered has none yet.
    useScratchSlot(index, 0);
}

void VoiceManager::prepareFadingVoice(Voice* voice, int slot)
{
    if (SoundFontVoice* v = soundFontVoiceOf(voice); v && floatScratch_ && shortScratch_) {
        const size_t offset = static_cast<size_t>(scratchSize_) * slot;
        v->setScratchBuffers(floatScratch_.get() + offset, shortScratch_.get() + offset);
    }
}

RegionSet* VoiceManager::regionSet(int port, int group) const
{
    if (port < 0 || port >= portCount_ || group < 0 || group >= groupCount_) return nullptr;
    return regionSets_[port + group];
}

RegionSet* VoiceManager::regionSetOf(const VoiceControl& control) const
{
    return regionSet(control.port, control.group);
}

int VoiceManager::noteOn(const VoiceControl& control)
{
    const RegionSet* set = regionSetOf(control);
    if (!set) return 0;
    int key = control.key;
    if (!control.drum) key = std::clamp(key + control.transpose, 0, 127);
    const int count = std::min(set->count(), set->capacity());
    auto matching = [&](int i) -> const Region* {
        const Region* r = set->region(i);
        return r && r->matches(static_cast<unsigned>(key), control.velocity) == 0 ? r : nullptr;
    };
    // The cuts take only the voices of earlier notes: they all run before this note starts any
    // voice, so every region of the note sounds together (the halves of a stereo sample, the
    // layers of a kit's drum, melodic layers that share an exclusive class).
    int first = count;
    int last = -1; // the matching regions lie in first..last
    int lastClass = 0;
    for (int i = 0; i < count; ++i) {
        const Region* r = matching(i);
        if (!r) continue;
        last = i;
        if (first == count) {
            first = i;
            if (control.mono && !control.drum) {
                stealMatching(activeList_, [&](Voice* v) {
                    return v->owner() == &control && v->key() != control.key;
                });
            }
            if (control.allowOverlap == 0) {
                auto sameKey = [&](Voice* v) { return v->matchesForCut(control, 0) != 0; };
                stealMatching(activeList_, sameKey);
                stealMatching(releasedList_, sameKey);
            }
        }
        // Layers of one class usually follow one another: a class the layer before cut already
        // is not looked for again.
        const int cls = r->exclusiveClass;
        if (cls > 0 && cls != lastClass) {
            auto sameClass = [&](Voice* v) { return v->matchesForCut(control, cls) != 0; };
            stealMatching(activeList_, sameClass);
            stealMatching(releasedList_, sameClass);
            lastClass = cls;
        }
    }

    for (int i = first; i <= last; ++i) {
        const Region* r = matching(i);
        if (!r) continue;
        const int index = allocate(control);
        if (index < 0) continue;
        if (SoundFontVoice* v = soundFontVoices_[index]) {
            v->startRegion(control, *r);
        } else {
            voices_[index]->start(control);
        }
        activeList_.push(index);
    }
    return 0;
}

int VoiceManager::noteOff(VoiceControl& control, int previousKey)
{
    const int r = VoicePool::noteOff(control, previousKey);
    if (r != 0) return r;
    if (control.mono && !control.drum && previousKey >= 0 && previousKey < 128) {
        // Mono: releasing a key plays the most recent key still held again.
        control.key = static_cast<uint8_t>(previousKey);
        return noteOn(control);
    }
    return 0;
}

int VoiceManager::selectPreset(VoiceControl& control, int bank, int bankLsb, int program)
{
    RegionSet* set = regionSetOf(control);
    allNotesOff(control);
    if (!set) return Result::invalidArgument;
    SoundFontFile* f = file(fileOfSlot_[control.port + control.group]);
    return set->loadWithFallback(f, bank, bankLsb, program, control.drum);
}

void VoiceManager::setFileOfSlot(int port, int group, int file)
{
    if (port < 0 || port >= portCount_ || group < 0 || group >= groupCount_) return;
    if (file < 0 || file >= fileCount_) return;
    fileOfSlot_[port + group] = file;
}

SoundFontFile* VoiceManager::file(int file) const
{
    return file >= 0 && file < fileCount_ ? files_[file] : nullptr;
}

bool VoiceManager::installFile(int file, SoundFontFile* object)
{
    if (file < 0 || file >= fileCount_ || files_[file]) return false;
    files_[file] = object;
    return true;
}

void VoiceManager::stopFileUsers(const SoundFontFile* object)
{
    if (!object) return;
    for (int s = 0; s < kMaxRegionSets; ++s) {
        RegionSet* set = regionSets_[s];
        if (!set || set->file() != object) continue;
        const Region* first = set->region(0);
        const Region* last = first ? first + set->capacity() : nullptr;
        auto playsFromSet = [&](Voice* v) {
            const SoundFontVoice* sv = nullptr;
            for (int i = 0; i < maxVoices_; ++i)
                if (voices_[i] == v) sv = soundFontVoices_[i];
            const Region* r = sv ? sv->region() : nullptr;
            return r && first && r >= first && r < last;
        };
        stealMatching(activeList_, playsFromSet);
        stealMatching(releasedList_, playsFromSet);
        set->clear();
    }
    // Fading voices read the bank's samples too, those just stolen among them: every tail goes
    // into the ring now, before the bank may go.
    flushFades();
}

int VoiceManager::openFile(int file, const char* path)
{
    if (file < 0 || file >= fileCount_) return Result::invalidArgument;
    if (!files_[file]) return -1;
    stopFileUsers(files_[file]);
    return files_[file]->open(path);
}

void VoiceManager::closeFile(int file)
{
    if (file < 0 || file >= fileCount_ || !files_[file]) return;
    stopFileUsers(files_[file]);
    files_[file]->close();
}

SoundFontFile* VoiceManager::exchangeFile(int file, SoundFontFile* replacement)
{
    if (file < 0 || file >= fileCount_) return replacement;
    SoundFontFile* old = files_[file];
    stopFileUsers(old);
    files_[file] = replacement;
    return old;
}

} // namespace kv9
