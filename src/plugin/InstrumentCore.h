// The instrument as a plug-in format sees it: one object that plays timed MIDI into a stereo
// output, holds the 112 parameters with their names, displays, defaults and step counts, hands
// out and takes the state chunk, names the bank's programs and shows the editor in a parent
// window. A format adapter (VST 3 today) speaks to this and to nothing else of the plug-in; it
// never sees a type of another format.
//
// Behind it is the very plug-in the VST 2 hosts load, driven the way a VST 2 host drives it, so
// both formats share every line of parameter, state, MIDI and editor handling and sound alike
// to the bit.
#pragma once

#include <cstdint>
#include <memory>

namespace kv9 {

// What the instrument tells its adapter. Calls come on the thread that caused them: the editor
// thread for a knob drag, a host thread for a restored state.
class InstrumentListener {
public:
    virtual ~InstrumentListener() = default;
    // A gesture on parameter `index` begins or ends (the editor's mouse down and up).
    virtual void editBegun(int index) {}
    virtual void editEnded(int index) {}
    // The user set parameter `index` to `value` in the editor; the instrument already holds it.
    virtual void edited(int index, float value) {}
    // Many values (and perhaps the bank's program names) changed at once.
    virtual void valuesChanged() {}
};

// One MIDI message of a block at `offset` frames from its start. Three bytes are read for every
// status; unused data bytes are ignored.
struct TimedMidi {
    int offset;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// A parameter value that takes effect `offset` frames into a block.
struct TimedParameter {
    int offset;
    int index;
    float value;
};

class InstrumentCore {
public:
    static constexpr int kParameterCount = 112;
    // Bytes of every text buffer handed to the calls below, terminator included.
    static constexpr int kTextSize = 160;
    // Programs of the program list (MIDI programs 0-127 of bank 0).
    static constexpr int kProgramCount = 128;

    // Host thread. A new instrument, or null when it cannot be built (no memory); `listener`
    // may be null and must outlive the instrument.
    static std::unique_ptr<InstrumentCore> create(InstrumentListener* listener);
    ~InstrumentCore();
    InstrumentCore(const InstrumentCore&) = delete;
    InstrumentCore& operator=(const InstrumentCore&) = delete;

    // ---- set-up (host thread, processing stopped) ----
    void setSampleRate(double rate);
    void setMaxBlockSize(int frames);
    // Processing starts and stops (the VST 2 plug-in's resume and suspend).
    void start();
    void stop();
    // Any thread. The host renders offline from now on (true) or in real time: offline, a
    // block waits for the bank a restore or a file change asked for; in real time it plays the
    // bank held until the new one is in.
    void setOffline(bool offline);

    // ---- audio thread, between start and stop ----
    // Renders `frames` frames into outputs[0] and outputs[1] (replacing). `midi` is sorted by
    // offset; messages at the same offset keep their order. `changes` is sorted by offset; each
    // change takes effect at its offset. Offsets outside 0..frames are held to it. Neither
    // list may be longer than kMaxMessages / kMaxChanges; extra entries are dropped. With
    // `frames` 0 only the changes are made. No allocation, lock or system call.
    static constexpr int kMaxMessages = 4096;
    static constexpr int kMaxChanges = 1024;
    void process(const TimedMidi* midi, int midiCount, const TimedParameter* changes,
                 int changeCount, float* const* outputs, int frames);

    // ---- parameters (any thread for values, host thread for texts) ----
    float parameter(int index) const;
    // Sets a value outside processing (host thread, or the editor's).
    void setParameter(int index, float value);
    void parameterName(int index, char* text) const;
    void parameterDisplay(int index, float value, char* text) const;
    static float parameterDefault(int index);
    // 0 for a continuous parameter, else the number of steps between its lowest and highest
    // value (1 for a switch).
    static int parameterSteps(int index);
    // The parameter whose value the part also gets as MIDI controller `controller` (volume for
    // 7, pan for 10, bank for 0, bank LSB for 32, ...), or -1.
    static int parameterOfController(int controller);
    // The parameter holding the part's MIDI program.
    static int programParameter();

    // ---- state (host thread) ----
    // The state chunk: its bytes stay valid until the next call. Returns the byte count.
    int saveState(const void** data);
    // Takes a chunk and re-applies it, loading its bank (on the instrument's loader thread,
    // awaited here). False, with nothing changed, when the bytes are not an accepted chunk.
    bool loadState(const void* data, int size);

    // ---- programs (host thread) ----
    // "<program>: <preset name>" of the bank (bank 0), or "<program>: -----".
    void programName(int program, char* text);

    // ---- editor (host GUI thread) ----
    // The editor's size in pixels at its present scale.
    bool editorSize(int& width, int& height);
    // Opens the editor as a child of `parent` (an X11 window id or an HWND).
    bool openEditor(void* parent);
    void closeEditor();
    // Periodic work while open: window events, redraws.
    void idleEditor();
    // The host's display scale (1.0, 2.0, ...).
    void setEditorScale(float scale);
    bool editorWheel(float distance);

private:
    struct Impl;
    explicit InstrumentCore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace kv9
