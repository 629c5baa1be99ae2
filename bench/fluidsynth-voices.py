#!/usr/bin/env python3
"""Counts the voice-samples FluidSynth renders for a MIDI file: it plays the file through the
FluidSynth library (libfluidsynth, through its public C interface) block by block, with the
settings bench/compare-fluidsynth.sh uses, and adds up the voices sounding in each block times
the block's length. kv-9's side is counted the same way (bench_worstblock, BM_SongVoiceSamples).

Usage: fluidsynth-voices.py BANK MIDI RATE POLYPHONY INTERPOLATION
Prints one line: "<voice-samples> <audio samples>".
"""
import ctypes
import sys

BLOCK = 64
PLAYING = 1


def main():
    bank, song, rate, polyphony, interp = sys.argv[1:6]
    fl = ctypes.CDLL("libfluidsynth.so.3")
    fl.new_fluid_settings.restype = ctypes.c_void_p
    fl.new_fluid_synth.restype = ctypes.c_void_p
    fl.new_fluid_synth.argtypes = [ctypes.c_void_p]
    fl.new_fluid_player.restype = ctypes.c_void_p
    fl.new_fluid_player.argtypes = [ctypes.c_void_p]
    fl.fluid_settings_setnum.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]
    fl.fluid_settings_setint.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    fl.fluid_settings_setstr.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    fl.fluid_synth_sfload.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    fl.fluid_synth_set_interp_method.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    fl.fluid_player_add.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    fl.fluid_player_play.argtypes = [ctypes.c_void_p]
    fl.fluid_player_get_status.argtypes = [ctypes.c_void_p]
    fl.fluid_synth_get_active_voice_count.argtypes = [ctypes.c_void_p]
    fl.fluid_synth_write_float.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                           ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                           ctypes.c_int, ctypes.c_int]

    settings = fl.new_fluid_settings()
    fl.fluid_settings_setnum(settings, b"synth.sample-rate", float(rate))
    fl.fluid_settings_setint(settings, b"synth.polyphony", int(polyphony))
    fl.fluid_settings_setint(settings, b"synth.reverb.active", 0)
    fl.fluid_settings_setint(settings, b"synth.chorus.active", 0)
    fl.fluid_settings_setint(settings, b"synth.cpu-cores", 1)
    # The player follows the rendered samples, as in FluidSynth's own fast rendering.
    fl.fluid_settings_setstr(settings, b"player.timing-source", b"sample")
    synth = fl.new_fluid_synth(settings)
    if fl.fluid_synth_sfload(synth, bank.encode(), 1) < 0:
        sys.exit("FluidSynth cannot load " + bank)
    fl.fluid_synth_set_interp_method(synth, -1, int(interp))
    player = fl.new_fluid_player(synth)
    fl.fluid_player_add(player, song.encode())
    fl.fluid_player_play(player)

    left = (ctypes.c_float * BLOCK)()
    right = (ctypes.c_float * BLOCK)()
    voice_samples = 0
    samples = 0
    # The song, then a second of tail as kv9-render's --tail 1 gives.
    tail = int(rate)
    while tail > 0:
        if fl.fluid_player_get_status(player) != PLAYING:
            tail -= BLOCK
        fl.fluid_synth_write_float(synth, BLOCK, left, 0, 1, right, 0, 1)
        voice_samples += fl.fluid_synth_get_active_voice_count(synth) * BLOCK
        samples += BLOCK
    print(voice_samples, samples)


if __name__ == "__main__":
    main()
