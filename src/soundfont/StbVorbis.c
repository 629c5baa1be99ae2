/* The Ogg Vorbis decoder that SoundFont 3 banks need: Debian's stb_vorbis, compiled once here
   (the C++ side includes the same header for its declarations only). */
#include <stb/stb_vorbis.h>
