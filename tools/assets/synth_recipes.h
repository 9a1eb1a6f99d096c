// The instrument recipes of the song source, each turned into an XM instrument with one
// synthesised sample:
//   pad    detuned saws summed harmonic by harmonic through a resonant low-pass, looped
//   bass   a sine with a filtered saw above it, looped
//   fm     two-operator FM (bells, plucks, keys), one-shot, with an optional room tail
//   kick   a pitch-swept sine with a click
//   snare  a swept tone and filtered noise
//   hat    high-passed noise, closed or open by its decay
//   noise  band-passed noise swept from one frequency to another (risers, falls)
// Settings every recipe takes: volume (0..64), pan (0..255), peak (0..1 of full scale),
// envelope (tick:level points, * marks the sustain point), fadeout (0..4095), vibrato (type
// sweep depth rate), base (the note the sample holds; tonal recipes).
#pragma once
#include <string>

#include "tools/assets/song.h"
#include "tools/assets/xm_writer.h"

// The rate every sample is made at: C-4 with relative note +24 plays at exactly this rate.
constexpr double kSampleRate = 33452;

// Throws SongError naming the file, the line and the setting when a setting is unknown to
// the recipe, or out of range.
XmInstrument SynthesizeInstrument(const SongInstrument& instrument, const std::string& fileName);

// The frequency in Hz of an XM note number (49 = C-4 = middle C, 58 = A-4 = 440 Hz).
double NoteFrequency(int note);
