// Decoding a SoundFont 3 bank's compressed samples at load (SoundFontParser). Each compressed
// sample header names the byte range of its own Ogg stream inside the sample chunk, and its loop
// points count decoded frames from the sample's first one. Every sample is decoded once into one
// block of 16-bit points, laid out as a 16-bit bank lays out its samples (each followed by 46
// zero points), and a copy of the header table is rewritten to point into that block; the
// region builder and the voices then read the bank as any other.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "soundfont/LoadProgress.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontParser.h"
#include "soundfont/SoundFontRecords.h"
#include "soundfont/VorbisDecoder.h"

namespace kv9 {

namespace {

constexpr std::uint16_t kCompressedSample = 0x10;
constexpr std::uint16_t kRightSample = 2;
constexpr std::uint32_t kGuardPoints = 46;
// Points the decoded block may hold: its byte size and every position in it stay 32-bit.
constexpr std::uint64_t kMaxDecodedPoints = 0x7FFFFFFFu;
constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;
// The longest block a Vorbis stream may code, in frames.
constexpr std::uint32_t kMaxVorbisBlock = 8192;

// A sample's name for a message: its 20 bytes up to the first zero, unprintable bytes as '?'.
std::string sampleName(const ChunkRef& shdr, unsigned i)
{
    const std::uint8_t* p = shdr.data + std::size_t{i} * record::kSampleHeaderSize;
    std::string name;
    for (int n = 0; n < record::kNameLength && p[n] != 0; ++n)
        name += (p[n] >= 0x20 && p[n] < 0x7F) ? static_cast<char>(p[n]) : '?';
    return "sample \"" + name + "\"";
}

std::string megabytes(std::uint64_t points)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(points) * 2.0 / 1048576.0);
    return text;
}

// One stream to decode (or, source < 0, a 16-bit sample to copy) and where its points go.
struct Piece {
    std::uint32_t start = 0, end = 0; // bytes of the stream, or points of a copied sample
    int channel = 0;
    bool compressed = false;
    std::uint32_t frames = 0;
    std::uint32_t first = 0; // first point in the decoded block
};

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

int SoundFontParser::refuse(int code, std::string text)
{
    failure_ = std::move(text);
    return code;
}

int SoundFontParser::decodeCompressedSamples()
{
    const ChunkRef shdr = chunk(ChunkKind::shdr);
    bool anyCompressed = false;
    for (unsigned i = 0; i < shdr.count && !anyCompressed; ++i)
        anyCompressed = (record::sampleHeader(shdr, i).sampleType & kCompressedSample) != 0;
    if (!anyCompressed) return Result::ok;

    try {
        if (sawSm24_)
            return refuse(Result::unsupportedSamples,
                          "24-bit sample data (sm24) with compressed samples is not supported");
        const ChunkRef raw = rawSamples_;

        // Plan: one piece per sample header (headers naming the same stream and channel share
        // one), each with its place in the decoded block.
        std::vector<Piece> pieces;
        std::vector<int> pieceOf(shdr.count, -1);
        std::uint64_t total = 0;
        for (unsigned i = 0; i < shdr.count; ++i) {
            const record::SampleHeader h = record::sampleHeader(shdr, i);
            Piece piece;
            if (h.sampleType & kCompressedSample) {
                if (!raw.data || h.start >= h.end || h.end > raw.size)
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) +
                                      ": its compressed data lie outside the sample data");
                const std::uint8_t* bytes = raw.data + h.start;
                const std::size_t length = h.end - h.start;
                switch (vorbis::identify(bytes, length)) {
                case vorbis::Codec::vorbis:
                    break;
                case vorbis::Codec::flac:
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) +
                                      " is FLAC-compressed; only Ogg Vorbis is supported");
                case vorbis::Codec::opus:
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) +
                                      " is Opus-compressed; only Ogg Vorbis is supported");
                case vorbis::Codec::notOgg:
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) +
                                      ": its compressed data are not an Ogg Vorbis stream");
                }
                vorbis::StreamInfo info;
                const vorbis::Status status = vorbis::inspect(bytes, length, info);
                if (status == vorbis::Status::outOfMemory)
                    return refuse(Result::blockAllocationFailed,
                                  "not enough memory to decode " + sampleName(shdr, i));
                if (status != vorbis::Status::ok)
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) + ": its Ogg Vorbis stream is damaged");
                // A Vorbis packet codes at most 8192 frames and takes at least a byte: a stream
                // declaring more than that holds would only have its points allocated for nothing.
                if (info.frames / kMaxVorbisBlock >= length)
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) + ": its Ogg Vorbis stream declares " +
                                      std::to_string(info.frames) + " frames, more than its " +
                                      std::to_string(length) + " bytes can hold");
                if (info.channels > 2)
                    return refuse(Result::unsupportedSamples, sampleName(shdr, i) +
                                                                  ": Ogg Vorbis streams of " +
                                                                  std::to_string(info.channels) +
                                                                  " channels are not supported");
                piece.compressed = true;
                piece.start = h.start;
                piece.end = h.end;
                // A stereo stream serves both halves of a pair: the right sample takes its
                // second channel.
                piece.channel = (info.channels == 2 && (h.sampleType & kRightSample)) ? 1 : 0;
                piece.frames = info.frames;
                // Loops count decoded frames: a loop that ends beyond them belongs to a longer
                // stream than this one (a stream cut at a page boundary still declares a length
                // of its own).
                if (h.loopEnd > info.frames)
                    return refuse(Result::unsupportedSamples,
                                  sampleName(shdr, i) + ": its loop ends at frame " +
                                      std::to_string(h.loopEnd) + ", beyond the " +
                                      std::to_string(info.frames) + " frames its stream holds");
            } else {
                // A 16-bit sample beside compressed ones: its points are copied over. One that
                // leaves the sample data keeps no points, and its zones are skipped.
                if (h.start > h.end || h.end >= raw.size / 2) continue;
                piece.start = h.start;
                piece.end = h.end;
                piece.frames = h.end - h.start;
            }
            const auto same = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) {
                return p.compressed && piece.compressed && p.start == piece.start &&
                       p.end == piece.end && p.channel == piece.channel;
            });
            if (same != pieces.end()) {
                pieceOf[i] = static_cast<int>(same - pieces.begin());
                continue;
            }
            piece.first = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kNoPosition));
            total += std::uint64_t{piece.frames} + kGuardPoints;
            pieceOf[i] = static_cast<int>(pieces.size());
            pieces.push_back(piece);
        }
        if (total > kMaxDecodedPoints)
            return refuse(Result::blockAllocationFailed, "its decoded samples (" +
                                                             megabytes(total) +
                                                             ") are more than one bank can hold");

        try {
            decoded_.assign(static_cast<std::size_t>(total), 0);
        } catch (const std::bad_alloc&) {
            return refuse(Result::blockAllocationFailed,
                          "not enough memory for its decoded samples (" + megabytes(total) + ")");
        }
        vorbis::Workspace workspace;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            // Between samples: a load told to stop ends here, and the decode's share of the
            // progress moves.
            if (LoadProgress::stopRequested()) return Result::cancelled;
            LoadProgress::reportCurrent(LoadProgress::kReadShare, LoadProgress::kDecodeEnd, k,
                                        pieces.size());
            const Piece& piece = pieces[k];
            std::int16_t* out = decoded_.data() + piece.first;
            if (!piece.compressed) {
                std::memcpy(out, raw.data + std::size_t{piece.start} * 2,
                            std::size_t{piece.frames} * 2);
                continue;
            }
            const unsigned header = static_cast<unsigned>(
                std::find(pieceOf.begin(), pieceOf.end(), static_cast<int>(k)) - pieceOf.begin());
            std::uint32_t got = 0;
            const vorbis::Status status =
                vorbis::decode(raw.data + piece.start, piece.end - piece.start, piece.channel, out,
                               piece.frames, got, workspace);
            if (status == vorbis::Status::outOfMemory)
                return refuse(Result::blockAllocationFailed,
                              "not enough memory to decode " + sampleName(shdr, header));
            if (status != vorbis::Status::ok)
                return refuse(Result::unsupportedSamples,
                              sampleName(shdr, header) + ": its Ogg Vorbis stream is damaged");
            // The last page's position ends the stream; the decoder may hand out the rest of
            // its final block beyond it, which is dropped. A stream that delivers fewer frames,
            // or more than one block beyond, does not hold what it declares.
            if (got < piece.frames || got - piece.frames > kMaxVorbisBlock)
                return refuse(Result::unsupportedSamples,
                              sampleName(shdr, header) + ": its Ogg Vorbis stream decodes to " +
                                  std::to_string(got) + " frames, not the " +
                                  std::to_string(piece.frames) + " it declares");
        }

        // The header table, rewritten to point into the decoded block: positions in points,
        // loops counted from the sample's first point as in a 16-bit bank, and no compressed
        // flag left for anyone after the load to misread.
        decodedHeaders_.assign(shdr.data, shdr.data + shdr.size);
        for (unsigned i = 0; i < shdr.count; ++i) {
            const record::SampleHeader h = record::sampleHeader(shdr, i);
            std::uint8_t* p = decodedHeaders_.data() + std::size_t{i} * record::kSampleHeaderSize;
            std::uint32_t start = kNoPosition, end = kNoPosition;
            std::uint32_t loopStart = kNoPosition, loopEnd = kNoPosition;
            if (pieceOf[i] >= 0) {
                const Piece& piece = pieces[static_cast<std::size_t>(pieceOf[i])];
                const std::int64_t origin = piece.compressed ? 0 : std::int64_t{h.start};
                auto place = [&](std::uint32_t point) {
                    const std::int64_t relative = std::clamp<std::int64_t>(
                        std::int64_t{point} - origin, 0, std::int64_t{piece.frames});
                    return piece.first + static_cast<std::uint32_t>(relative);
                };
                start = piece.first;
                end = piece.first + piece.frames;
                loopStart = place(h.loopStart);
                loopEnd = place(h.loopEnd);
            }
            putLe32(p + 20, start);
            putLe32(p + 24, end);
            putLe32(p + 28, loopStart);
            putLe32(p + 32, loopEnd);
            const auto type = static_cast<std::uint16_t>(h.sampleType & ~kCompressedSample);
            p[44] = static_cast<std::uint8_t>(type);
            p[45] = static_cast<std::uint8_t>(type >> 8);
        }
        chunks_[static_cast<int>(ChunkKind::smpl)] = {
            reinterpret_cast<const std::uint8_t*>(decoded_.data()), 0,
            static_cast<std::uint32_t>(total * 2)};
        chunks_[static_cast<int>(ChunkKind::shdr)] = {decodedHeaders_.data(), shdr.count,
                                                      shdr.size};

        // Nothing reads the file's image any more but the preset and instrument tables: they
        // are copied out and the image (mostly compressed streams) is let go.
        std::size_t tableBytes = 0;
        for (ChunkRef& ref : chunks_)
            if (ref.data && ref.data != decodedHeaders_.data() &&
                ref.data != reinterpret_cast<const std::uint8_t*>(decoded_.data()))
                tableBytes += ref.size;
        decodedTables_.resize(tableBytes);
        std::size_t at = 0;
        for (ChunkRef& ref : chunks_) {
            if (!ref.data || ref.data == decodedHeaders_.data() ||
                ref.data == reinterpret_cast<const std::uint8_t*>(decoded_.data()))
                continue;
            std::copy_n(ref.data, ref.size, decodedTables_.data() + at);
            ref.data = decodedTables_.data() + at;
            at += ref.size;
        }
        rawSamples_ = ChunkRef{};
        release();
        return Result::ok;
    } catch (const std::bad_alloc&) {
        failure_.clear();
        return Result::blockAllocationFailed;
    }
}

} // namespace kv9
