#include "plugin/SoundFontPlugin.h"

#include "channel/SoundFontChannel.h"
#include "plugin/ProgramState.h"
#include "soundfont/RegionSet.h"
#include "soundfont/SoundFontFileSlot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace kv9 {

namespace {
constexpr int kOutOfMemory = 18;
}

SoundFontPlugin::SoundFontPlugin(vst::audioMasterCallback host, const EngineSettings& settings)
    // 1. The frame: one program, the parameters, no inputs, the outputs.
    : HostFrame(host, kProgramCount, kParameterCount, 0, kOutputCount),
      // 2. The engine bases and the file chooser base.
      SoundFontEngine(settings.ports, settings.channelsPerPort, settings.rhythmMapsPerPort,
                      settings.polyphony, settings.outputs, settings.fileSlots),
      FileChooser()
{
    // 3. Flags.
    canProcessReplacing(true);
    hasVu(false);
    hasClip(false);
    isSynth(true);
    programsAreChunks(true);

    // 4. A missing preset leaves the part silent rather than playing another one.
    RegionSet::setPresetFallback(false);

    // 5. The engine's creation step; it fills the channel table with this plug-in's class.
    if (create() != 0) {
        constructionFailed = true;
        return;
    }

    // 6. The program state with its defaults (name "kv-9").
    programState = new (std::nothrow) ProgramState;
    if (programState == nullptr) {
        constructionFailed = true;
        return;
    }
    programState->setDefaults();

    // 7. Every stored value applied once.
    setProgram(0);

    // 8. Seam: the editor is created and handed to setEditor.
    // 9. The file chooser's filters "Soundfont 2(*.sf2)" / "*.sf2" and "All Files(*.*)" / "*.*"
    //    and the default extension "sf2".
    setUpForSoundFonts();
}

SoundFontPlugin::~SoundFontPlugin() = default;

int SoundFontPlugin::create()
{
    // The plug-in's channel class goes into every empty slot first; the engine's own step then
    // finds them filled. The plug-in channel replaces MidiChannel here as the channel layers
    // join, and the SoundFont file slots are created the same way.
    for (int p = 0; p < MidiEngine::portCount; ++p)
        for (int c = 0; c < channelsPerPort; ++c) {
            if (channels[p][c] != nullptr) continue;
            channels[p][c] = new (std::nothrow) SoundFontChannel(p, c, *this, outputCount());
            if (channels[p][c] == nullptr) return kOutOfMemory;
        }
    // The plug-in's file class in every empty slot. Seam: the slot's owner (messages, the
    // locate dialog) is the plug-in once it has an editor.
    for (int f = 0; f < fileCount(); ++f) {
        if (file(f) != nullptr) continue;
        auto* slot = new (std::nothrow) SoundFontFileSlot();
        if (slot == nullptr) return kOutOfMemory;
        installFile(f, slot);
    }
    return SoundFontEngine::create();
}

// The voice manager renders at most its block size at once; a host that sends longer blocks
// than it announced gets them in pieces.
template <bool Replacing> void SoundFontPlugin::renderVoices(float** outputs, int frames)
{
    float* pieces[kOutputCount];
    const int step = std::max(1, VoicePool::blockSize());
    for (int done = 0; done < frames; done += step) {
        for (int i = 0; i < kOutputCount; ++i)
            pieces[i] = outputs[i] != nullptr ? outputs[i] + done : nullptr;
        const int n = std::min(step, frames - done);
        if (Replacing)
            VoiceManager::renderReplacing(nullptr, pieces, n);
        else
            VoiceManager::render(nullptr, pieces, n);
    }
}

void SoundFontPlugin::renderAccumulate(float** inputs, float** outputs, int frames)
{
    renderVoices<false>(outputs, frames);
}

void SoundFontPlugin::renderReplacing(float** inputs, float** outputs, int frames)
{
    renderVoices<true>(outputs, frames);
}

void SoundFontPlugin::handleMessage(const MidiMessage& message)
{
    routeMessage(message);
}

void SoundFontPlugin::hostSetSampleRate(float rate)
{
    HostFrame::hostSetSampleRate(rate);
    engineRate = rate > 0.0f ? rate : static_cast<float>(kDefaultSampleRate);
    SoundFontEngine::setSampleRate(engineRate);
}

void SoundFontPlugin::hostSetBlockSize(int frames)
{
    HostFrame::hostSetBlockSize(frames);
    engineFrames = frames < 0 ? kDefaultBlockSize : frames;
    SoundFontEngine::setBlockSize(engineFrames);
}

void SoundFontPlugin::setBlockSizeAndSampleRate(int frames, float rate)
{
    hostSetSampleRate(rate);
    hostSetBlockSize(frames);
}

void SoundFontPlugin::hostResume()
{
    // Seam: the editor is asked for the panel page here.
    HostFrame::hostResume();
}

void SoundFontPlugin::suspend()
{
    // Seam: the editor is asked for the standby page here.
    PluginFrame::suspend();
}

bool SoundFontPlugin::getOutputProperties(int index, vst::VstPinProperties* properties)
{
    if (index < 0 || index >= kOutputCount) return false;
    std::snprintf(properties->label, sizeof properties->label, "%s (%1ld+%1ld)", "kv-9", 1L, 2L);
    properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    return true;
}

} // namespace kv9
