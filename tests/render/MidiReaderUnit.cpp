// The MIDI file reader lives with kv9-render; the tests build it into their own binary so that
// every build (release, sanitizers) checks it, including those that leave the tools out.
#include "../../tools/render/MidiFile.cpp"
