#include "plugin/SoundFontPlugin.h"

#include "channel/MidiChannel.h"
#include "plugin/ProgramState.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kv9 {

namespace {
constexpr int kOutOfMemory = 18;
}

SoundFontPlugin::SoundFontPlugin(vst::audioMasterCallback host, const EngineSettings& settings)
    // 1. The frame: one program, the parameters, no inputs, the outputs.
    : PluginFrame(host, kProgramCount, kParameterCount, 0, kOutputCount),
      // 2. The engine base (SoundFontEngine with polyphony, outputs and file slots once the
      //    voice manager joins) and the file chooser base.
      MidiEngine(settings.ports, settings.channelsPerPort, settings.rhythmMapsPerPort),
      FileChooser()
{
    // 3. Flags.
    canProcessReplacing(true);
    hasVu(false);
    hasClip(false);
    isSynth(true);
    programsAreChunks(true);

    // 4. Seam: the voice manager's preset-fallback switch is turned off here.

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
    for (int p = 0; p < portCount; ++p)
        for (int c = 0; c < channelsPerPort; ++c) {
            if (channels[p][c] != nullptr) continue;
            channels[p][c] = new (std::nothrow) MidiChannel(p, c, this);
            if (channels[p][c] == nullptr) return kOutOfMemory;
        }
    return MidiEngine::create();
}

void SoundFontPlugin::renderAccumulate(float** inputs, float** outputs, int frames)
{
    // The voice manager adds its voices here. With no voices there is nothing to add.
}

void SoundFontPlugin::renderReplacing(float** inputs, float** outputs, int frames)
{
    // The voice manager writes its voices here. With no voices the outputs carry silence.
    for (int i = 0; i < kOutputCount; ++i)
        if (outputs[i] != nullptr) std::memset(outputs[i], 0, sizeof(float) * frames);
}

void SoundFontPlugin::handleMessage(const MidiMessage& message)
{
    routeMessage(message);
}

void SoundFontPlugin::setSampleRate(float rate)
{
    PluginFrame::setSampleRate(rate);
    engineRate = rate > 0.0f ? rate : static_cast<float>(kDefaultSampleRate);
}

void SoundFontPlugin::setBlockSize(int frames)
{
    PluginFrame::setBlockSize(frames);
    engineFrames = frames < 0 ? kDefaultBlockSize : frames;
}

void SoundFontPlugin::setBlockSizeAndSampleRate(int frames, float rate)
{
    setSampleRate(rate);
    setBlockSize(frames);
}

void SoundFontPlugin::resume()
{
    // Seam: the editor is asked for the panel page here.
    PluginFrame::resume();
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
