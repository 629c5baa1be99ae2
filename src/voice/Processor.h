// Processor: the small base of the voice's filter, shaped like a plug-in's processing interface
// (rate, block size, channel counts, accumulating and replacing process calls). Buffers are
// arrays of pointers to float channels, as in a host's process call; a processor may be given
// the same array as input and output.
#pragma once

#include "Capacities.h"

namespace kv9 {

class Processor {
public:
    // The default rate and block size. Host thread.
    Processor(int numInputs, int numOutputs) : numInputs(numInputs), numOutputs(numOutputs) {}
    virtual ~Processor() = default;

    // Applies the stored rate and block size again and runs the two hooks; the first non-zero
    // result is returned. Host thread, or audio thread at a note start.
    virtual int reset();
    // Stores the rate; result 0. Host thread, audio stopped.
    virtual int setSampleRate(float rate);
    // Stores the block size; result 0. Host thread, audio stopped.
    virtual int setBlockSize(int n);
    // Base versions copy input channel 0 to output channel 0. Audio thread.
    virtual void process(float* const* inputs, float* const* outputs, int n);
    virtual void processReplacing(float* const* inputs, float* const* outputs, int n);
    // Base versions do nothing. Audio thread.
    virtual void processInPlace(float* const* buffers, int n);
    virtual void processInPlaceReplacing(float* const* buffers, int n);
    // Hook run last by reset; nothing here. Result 0. Thread of reset.
    virtual int afterConfigure();
    // Channel counts. Host thread.
    virtual void setNumInputs(int k) { numInputs = k; }
    virtual void setNumOutputs(int k) { numOutputs = k; }
    // Hook run by reset after setSampleRate and setBlockSize; nothing here. Result 0. Thread
    // of reset.
    virtual int configure();

    float sampleRate = kDefaultSampleRate;
    int blockSize = kDefaultBlockSize;
    int numInputs;
    int numOutputs;
};

} // namespace kv9
