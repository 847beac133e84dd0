// What the audio output mixes from units that are not part of this build yet;
// each has a weak default in audio_neighbours.cpp that the owning unit's own
// definition replaces at link time.
#pragma once
#include <cstdint>

// MSU-1 track player: adds count stereo frames of the playing track into out;
// returns the track frames it consumed.
int msu1_mix(int16_t *out, int count);
