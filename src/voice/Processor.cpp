/*
 * Pass-through defaults: reset drives the virtual setters and hooks in a fixed order, and both
 * out-of-place process calls share one copy routine.
 */
#include "voice/Processor.h"

#include <cstring>

namespace kv9 {

int Processor::reset()
{
    int result = setSampleRate(sampleRate);
    if (result == 0) result = setBlockSize(blockSize);
    // Both hooks run even after a setter fails, yet the earliest failure wins: 5 from a setter and
    // 3 from configure give 5.
    const int configured = configure();
    const int after = afterConfigure();
    if (result == 0) result = configured;
    if (result == 0) result = after;
    return result;
}

int Processor::setSampleRate(float rate)
{
    sampleRate = rate;
    return 0;
}

int Processor::setBlockSize(int n)
{
    blockSize = n;
    return 0;
}

namespace {
void copyChannel(float* const* inputs, float* const* outputs, int n)
{
    // Testing n first leaves the arrays unread for an empty block and keeps a negative n from
    // converting to a huge size; memmove permits partly overlapping channels.
    if (n > 0 && inputs[0] != outputs[0])
        std::memmove(outputs[0], inputs[0], sizeof(float) * static_cast<size_t>(n));
}
} // namespace

void Processor::process(float* const* inputs, float* const* outputs, int n)
{
    copyChannel(inputs, outputs, n);
}

void Processor::processReplacing(float* const* inputs, float* const* outputs, int n)
{
    copyChannel(inputs, outputs, n);
}

void Processor::processInPlace(float* const*, int) {}

void Processor::processInPlaceReplacing(float* const*, int) {}

int Processor::afterConfigure()
{
    return 0;
}

int Processor::configure()
{
    return 0;
}

} // namespace kv9
