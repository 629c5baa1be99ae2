// The concrete plug-in: one object that is the host-facing frame and the engine at once. The
// engine is a base rather than a member so that the plug-in overrides its creation step and
// decides the concrete channel class.
//
// Seams for the layers that join later:
// - the plug-in channel replaces SoundFontChannel in create, and the file slots get the plug-in
//   as their owner;
// - the parameters and the state chunk override reapplyProgram, applyParameters, the parameter
//   operations and the chunk operations on the program state made here;
// - the editor is created in the constructor and receives page requests on resume and suspend.
#pragma once

#include "engine/SoundFontEngine.h"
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

// The host-facing operations resume, setSampleRate and setBlockSize share their names (but not
// their results) with the voice manager's; a class deriving from both could override neither.
// The frame side therefore forwards them to hooks of their own names.
class HostFrame : public PluginFrame {
public:
    using PluginFrame::PluginFrame;
    // Host thread.
    void setSampleRate(float rate) final { hostSetSampleRate(rate); }
    void setBlockSize(int frames) final { hostSetBlockSize(frames); }
    void resume() final { hostResume(); }

protected:
    virtual void hostSetSampleRate(float rate) { PluginFrame::setSampleRate(rate); }
    virtual void hostSetBlockSize(int frames) { PluginFrame::setBlockSize(frames); }
    virtual void hostResume() { PluginFrame::resume(); }
};

// Bases are built in this order and destroyed in the reverse one: the file chooser part, then the
// engine (voice manager, then channels and rhythm maps), then the frame with the program state
// and the editor.
class SoundFontPlugin : public HostFrame, public SoundFontEngine, public FileChooser {
public:
    // Construction thread. On failure `constructionFailed` is set and the object must be
    // destroyed; main does that and hands the host null.
    SoundFontPlugin(vst::audioMasterCallback host, const EngineSettings& settings);
    // Host thread (effClose): the file chooser part, the engine part (channels, rhythm maps),
    // then the frame.
    ~SoundFontPlugin() override;

    // Construction thread: fills the channel table with this plug-in's channel class, then the
    // engine's own creation step. Result code as SoundFontEngine::create.
    int create() override;

    // Audio thread.
    void renderAccumulate(float** inputs, float** outputs, int frames) override;
    void renderReplacing(float** inputs, float** outputs, int frames) override;
    void handleMessage(const MidiMessage& message) override;

    // Host thread. Rate and block size go to the voice manager as well.
    void hostSetSampleRate(float rate) override;
    void hostSetBlockSize(int frames) override;
    void setBlockSizeAndSampleRate(int frames, float rate) override;
    void hostResume() override;
    void suspend() override;
    bool getOutputProperties(int index, vst::VstPinProperties* properties) override;

    // The rate and block size the sound side runs at: the host's values, or 44100 when the host
    // gives no rate above 0 and 1024 when it gives a negative block size.
    float engineSampleRate() const { return engineRate; }
    int engineBlockSize() const { return engineFrames; }

private:
    template <bool Replacing> void renderVoices(float** outputs, int frames);

    float engineRate = kDefaultSampleRate;
    int engineFrames = kDefaultBlockSize;
};

} // namespace kv9
