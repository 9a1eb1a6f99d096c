// The instrument recipes of the song source, each turned into an XM instrument with one
// synthesised sample (times in seconds, frequencies in Hz, decays in 1/s):
//   pad    detuned saws summed harmonic by harmonic through a resonant low-pass, looped:
//          base voices detune(cents) cutoff resonance loop top(highest harmonic) sub hollow
//   bass   a sine with a filtered saw above it, looped: base saw cutoff resonance loop detune
//   fm     two-operator FM (bells, plucks, keys), one-shot, with an optional room tail: base
//          ratio index indexdecay decay length attack feedback partial ratio2 space size
//   kick   a pitch-swept sine with a click and a beater's tick: from to sweep decay click length
//          tick tickhz
//   snare  a swept tone and filtered noise, with a crack: tone tonedecay noise decay colour length
//          space size crack crackhz crackdecay drive
//   hat    high-passed noise and metallic partials, closed or open by its decay, with a bank
//          of inharmonic partials from 5 to 19 kHz: decay length cutoff metal space shimmer
//          shimmerdecay
//   noise  band-passed noise swept from one frequency to another (risers, falls):
//          length from to resonance rise space
// Settings every recipe takes: peak (the sample's loudness, 0..1 of full scale: the way to
// balance the mix), volume (0..64, for notes that give no volume of their own), pan (0..255),
// envelope (tick:level points, * marks the sustain point), fadeout (0..4095), vibrato (type
// sweep depth rate). Tonal recipes sound at the note names of the patterns whatever their base.
#pragma once
#include <string>

#include "tools/assets/song.h"
#include "tools/assets/xm_writer.h"

// The rate the tonal samples are made at: C-4 with relative note +24 plays at exactly this rate.
constexpr double kSampleRate = 33452;
// The drums and noises are made at the output's rate or a hair above: C-4 with relative note
// +28 and finetune 101 plays at 8363 * 2^((28 + 101/128) / 12) Hz.
constexpr int kDrumRelativeNote = 28, kDrumFinetune = 101;
constexpr double kDrumRate = 44112.30078698474;

// Throws SongError naming the file, the line and the setting when a setting is unknown to
// the recipe, or out of range.
XmInstrument SynthesizeInstrument(const SongInstrument& instrument, const std::string& fileName);

// The frequency in Hz of an XM note number (49 = C-4 = middle C, 58 = A-4 = 440 Hz).
double NoteFrequency(int note);
