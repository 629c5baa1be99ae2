// The concrete plug-in: one object that is the host-facing frame and the engine at once. The
// engine is a base rather than a member so that the plug-in overrides its creation step and
// decides the concrete channel class.
//
// Seams for the layers that join later:
// - the engine base becomes SoundFontEngine (MidiEngine + VoiceManager); rendering then goes to
//   the voice manager, and sample rate and block size are handed to it;
// - the parameters and the state chunk override reapplyProgram, applyParameters, the parameter
//   operations and the chunk operations on the program state made here;
// - the editor is created in the constructor and receives page requests on resume and suspend.
#pragma once

#include "engine/MidiEngine.h"
#include "plugin/FileChooser.h"
#include "plugin/PluginFrame.h"

namespace kv9 {

// What main asks the engine for; each count is clamped by the class that uses it.
struct EngineSettings {
    int ports = 1;
    int channelsPerPort = 1;
    int rhythmMapsPerPort = 2;
    int polyphony = 64;
    int outputs = 2;
    int fileSlots = 1;
};

// Bases are built in this order and destroyed in the reverse one: the file chooser part, then the
// engine, then the frame with the program state and the editor.
class SoundFontPlugin : public PluginFrame, public MidiEngine, public FileChooser {
public:
    // Construction thread. On failure `constructionFailed` is set and the object must be
    // destroyed; main does that and hands the host null.
    SoundFontPlugin(vst::audioMasterCallback host, const EngineSettings& settings);
    // Host thread (effClose): the file chooser part, the engine part (channels, rhythm maps),
    // then the frame.
    ~SoundFontPlugin() override;

    // Construction thread: fills the channel table with this plug-in's channel class, then the
    // engine's own creation step. Result code as MidiEngine::create.
    int create() override;

    // Audio thread.
    void renderAccumulate(float** inputs, float** outputs, int frames) override;
    void renderReplacing(float** inputs, float** outputs, int frames) override;
    void handleMessage(const MidiMessage& message) override;

    // Host thread.
    void setSampleRate(float rate) override;
    void setBlockSize(int frames) override;
    void setBlockSizeAndSampleRate(int frames, float rate) override;
    void resume() override;
    void suspend() override;
    bool getOutputProperties(int index, vst::VstPinProperties* properties) override;

    // The rate and block size the sound side runs at: the host's values, or 44100 when the host
    // gives no rate above 0 and 1024 when it gives a negative block size.
    float engineSampleRate() const { return engineRate; }
    int engineBlockSize() const { return engineFrames; }

private:
    float engineRate = kDefaultSampleRate;
    int engineFrames = kDefaultBlockSize;
};

} // namespace kv9
