/*
 * Turns 16-bit PCM channels into one Ogg Vorbis stream in memory, or gives an empty vector where
 * the build has no encoder. Samples enter the analysis state in pieces, come out as blocks, become
 * packets through the bitrate manager, and are gathered into pages whose bytes are appended to the
 * result. The three header packets must go in before the audio. Empty output also stands for no
 * channels or refused settings, so haveVorbisEncoder() is what tells a missing encoder apart.
 */
#include "VorbisEncoder.h"

#include <algorithm>

#if KV9_HAVE_VORBISENC
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#endif

namespace kv9::test {

#if KV9_HAVE_VORBISENC

bool haveVorbisEncoder()
{
    return true;
}

std::vector<std::uint8_t> encodeVorbis(const std::vector<std::vector<std::int16_t>>& channels,
                                       std::uint32_t rate, float quality)
{
    std::vector<std::uint8_t> out;
    if (channels.empty()) return out;
    auto append = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, static_cast<long>(channels.size()), static_cast<long>(rate),
                               quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing instead of waiting for full pages closes the headers' last page here, so that the
    // audio starts on a fresh page, as Ogg Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);

    const std::size_t frames = channels.front().size();
    std::size_t at = 0;
    for (bool done = false; !done;) {
        // With 2500 frames the pieces are 1024, 1024 and 452; the next n is 0 and ends the loop.
        const std::size_t n = std::min<std::size_t>(1024, frames - at);
        if (n == 0) {
            // Writing zero samples declares the end of the input, so the block loop below also
            // drains what the encoder still held back.
            vorbis_analysis_wrote(&dsp, 0);
            done = true;
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // Full scale maps to -1.0 for -32768 and to just under 1.0 for 32767.
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (std::size_t i = 0; i < n; ++i)
                    buffer[c][i] = static_cast<float>(channels[c][at + i]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    append(page);
            }
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);

    // The block and the analysis state go before the info they were set up from.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

#else

bool haveVorbisEncoder()
{
    return false;
}

std::vector<std::uint8_t> encodeVorbis(const std::vector<std::vector<std::int16_t>>&, std::uint32_t,
                                       float)
{
    return {};
}

#endif

} // namespace kv9::test
