// The result codes of the whole system, from the streams up to the plug-in: 0 for success, a
// positive code for a failure, -1 where there was nothing to act on. Every layer that returns a
// code names it from here (the bank subsystem lies below every other layer that produces one);
// callers pass a failure upwards unchanged. The numbers are fixed: hosts, stored messages and
// tests see them.
#pragma once

namespace kv9 {

struct Result {
    static constexpr int ok = 0;
    static constexpr int nothingToActOn = -1; // no bank loaded, no parser, no file object
    static constexpr int openFailed = 1;      // the file could not be opened
    static constexpr int readError = 5;       // failed or short read, or outside the block
    static constexpr int endOfFile = 6;       // a read that delivered no byte
    static constexpr int seekOutside = 8;     // seek outside the memory block
    static constexpr int notOpen = 9;         // stream not open, or no block
    static constexpr int chunkOverrun = 10;   // a chunk runs past the end of its parent
    static constexpr int wrongRiff = 11;      // wrong RIFF id or wrong form type
    static constexpr int notSoundFont = 12;   // first 12 bytes are not "RIFF", size, "sfbk"
    static constexpr int blockAllocationFailed =
        13;                                // a bank's block, a fade ring or a scratch buffer
    static constexpr int outOfMemory = 18; // creating an object failed
    static constexpr int invalidArgument =
        22; // null block; a port, channel, group, file or index out of range
    static constexpr int regionMismatch = 23; // the region does not cover key and velocity
    static constexpr int presetNotFound = 29; // no preset with this bank and program
    static constexpr int listFull = 30;       // a voice list at its capacity
    static constexpr int listEmpty = 31;      // a voice list with nothing to take
    // The bank's samples are in a form kv-9 does not read (a codec other than Ogg Vorbis, 24-bit
    // data with compression) or their compressed streams are damaged; the parser's
    // loadFailure() says which sample and why.
    static constexpr int unsupportedSamples = 40;
    // The load was told to stop (another choice, a close, the plug-in going) before it ended.
    static constexpr int cancelled = 41;
};

} // namespace kv9
