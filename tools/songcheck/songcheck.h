// The song's figures, as a listener and a reader of the score would take them: a libxmp render
// of the built module (44.1 kHz stereo, spline interpolation) measured for loudness (ITU-R
// BS.1770 with its gating), true peak, octave bands, stereo width and the arc of position
// levels; and the song text counted for its harmony, melody and arpeggios.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/assets/song.h"

namespace songcheck {

constexpr int kRate = 44100;

struct Render {
  std::vector<float> left, right;        // -1..1
  std::vector<size_t> positionStart;     // first frame of each position heard, in order 0..
  std::vector<int> positionPattern;      // the pattern each of them played
  std::vector<int> positionRows;         // and its rows
  bool complete = false;                 // the stop position was reached
};

// Whether libxmp loads the module (of any format it knows).
bool Playable(const std::vector<uint8_t>& module);

// Plays a module from position 0 until `stopPosition` begins, or with a negative stop to the end
// of its order (where it would turn back); with `channels`, only those channels sound. Empty
// when libxmp refuses it.
Render RenderModule(const std::vector<uint8_t>& module, int stopPosition, const std::vector<int>& channels = {});

// Reads a render made by another player: a 44.1 kHz stereo WAV file of 16-bit or 32-bit float
// samples. Returns "" or what is wrong with the file.
std::string ReadWav(const std::string& path, std::vector<float>& left, std::vector<float>& right);

// The render as a 16-bit stereo WAV file, for other tools to read; false when it cannot be written.
bool WriteWav(const std::string& path, const Render& render);

// Integrated loudness in LUFS: K-weighted, 400 ms blocks every 100 ms, gated at -70 LUFS and
// at 10 LU under the mean of the blocks that pass. -70 or lower for near silence.
double IntegratedLoudness(const std::vector<float>& left, const std::vector<float>& right,
                          size_t from, size_t to);
// Loudness range in LU (EBU Tech 3342): the spread between the 10th and the 95th percentile of
// the 3 s short-term loudness, every 100 ms, gated at -70 LUFS and 20 LU under their mean.
double LoudnessRange(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to);
// True peak in dBFS: the largest magnitude of the signal upsampled four times.
double TruePeakDb(const std::vector<float>& left, const std::vector<float>& right);

// Power of both channels in octave bands centred on `centres` (Hz), in dB, from a Welch
// spectrum (Hann windows of 8192 frames, half overlapping) of frames [from, to).
std::vector<double> OctaveBandsDb(const std::vector<float>& left, const std::vector<float>& right,
                                  size_t from, size_t to, const std::vector<double>& centres);
// The side (L-R)/2 against the mid (L+R)/2, in dB.
double SideToMidDb(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                   size_t to);
// RMS of both channels over frames [from, to), in dBFS.
double RmsDb(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to);

// The power spectrum of the mid signal (L+R)/2 over frames [from, to), a Welch estimate from
// Hann windows of kSpectrumSize frames, half overlapping, averaged: bin k lies at
// k * kRate / kSpectrumSize Hz. Spans shorter than a window read as silence.
constexpr size_t kSpectrumSize = 8192;
std::vector<double> MidSpectrum(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                                size_t to);
// The median over the Welch windows of frames [from, to) of each window's spectral centroid
// (the mid signal's power-weighted mean frequency), leaving out windows near silence (under
// -70 dBFS): where the mix's weight lies as it plays. 0 when every window is near silence.
double MedianCentroidHz(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to);
// The energy of a spectrum's bins in [low, high) Hz, in dB.
double BandDb(const std::vector<double>& spectrum, double low, double high);
// The mid signal's energy in octaves centred on `centres` (Hz), in dB.
std::vector<double> MidOctavesDb(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                                 size_t to, const std::vector<double>& centres);
// The frequency of the strongest bin in [low, high) Hz.
double StrongestPartialHz(const std::vector<double>& spectrum, double low, double high);
// Spectral flatness of [low, high) Hz in dB: the geometric mean of the bins against their mean.
// Noise reads near 0; a sound of separate partials reads far under.
double FlatnessDb(const std::vector<double>& spectrum, double low, double high);
// The mid signal's power spectrum summed over the first `length` frames (at most 4096) after
// each hit: what the ear hears of an attack. 4096 points, 2049 bins.
std::vector<double> HitSpectrum(const std::vector<float>& left, const std::vector<float>& right,
                                const std::vector<size_t>& hits, size_t length);
// The longest run of positions, in bars, whose level lies `under` dB or more under the median
// of `levels`; `bars` holds each position's length.
double LongestQuietRun(const std::vector<double>& levels, const std::vector<double>& bars, double under);

// What the song text says, counted bar by bar (sixteen rows a bar) over every position before
// `stopPosition`.
struct ScoreFigures {
  int bars = 0;
  // Harmony is read as each bar's root (the bass under the pad's chord).
  double loopShare = 0;        // the largest share of bars covered by one four-bar loop of roots
  std::string loopName;        // that loop's roots
  double twoLoopsShare = 0;    // the share covered by it and the loop that adds most to it
  std::string secondLoopName;
  int progressions = 0;        // distinct eight-bar phrases that are no shorter loop repeated
  bool hasCSharp = false;      // a C# (Db) among the notes of the tonal instruments
  int melodyBars = 0;          // bars in which the lead (the melody's voice) strikes a note
  int leadOrBellBars = 0;      // bars in which the lead or the bell does, for comparison
  int phrases = 0;             // distinct two-bar phrases of the lead: a repeat, a variant or a
                               // sequence of an earlier one is no new phrase
  int arpeggioShapes = 0;      // pluck contours (up and back, rising, ...) in two bars or more
  int largestShapeBars = 0;    // the bars of the commonest contour
  std::string largestShape;
  std::vector<std::string> otherHarmonicRhythm;  // sections of chords held two bars or more, or
                                                 // changing within the bar
  int positions = 0;
  int arpeggioOtherPositions = 0;  // positions without the commonest arpeggio figure
  std::string commonestArpeggio;   // its contour and rows
  std::vector<std::string> otherGrooves;  // sections played in half time, with ghost notes, ...
  int longestUnchangedBars = 0;    // the longest run of bars in which no track changes its rhythm
  int unchangedFromBar = 0;        // where it starts, counting bars from 0
};
ScoreFigures CountScore(const Song& song, int stopPosition);

// The whole report: every figure, per section and for the song, and whether the song meets
// the checks. `failures` names each check that fails.
struct Report {
  std::string text;
  // Every check and aim judged, by a short name that stays when its figures change ("loudness",
  // "63 Hz octave", "kick click"...), so that a caller can tell which ones hold.
  struct Verdict {
    std::string name;
    bool aim = false;  // an aim the song works toward, rather than a check it holds
    bool ok = false;
  };
  std::vector<Verdict> verdicts;
  std::vector<std::string> failures;
  double loudness = 0, truePeak = 0, band2k = 0, band4k = 0, side = 0;
  int loudPositions = 0;
  int risers = 0;
  ScoreFigures score;
  // The aims the song works toward, each named when it is missed, with their figures: the mid
  // signal's 63 Hz and 2 kHz octaves against 500 Hz, its fall from 1 to 2 and from 2 to 4 kHz,
  // the loudness range, the longest breakdown in bars and the last peak against the first.
  std::vector<std::string> missedAims;
  double mid63 = 0, mid2k = 0, fall1to2 = 0, fall2to4 = 0, loudnessRange = 0, breakdownBars = 0,
         lastOverFirstPeak = 0;
  double centroid = 0;  // the median spectral centroid, Hz: a figure to compare, not an aim
};
// With the module, the figures of the instruments too, each from a render of its own channels.
Report CheckSong(const Song& song, const Render& render, int stopPosition, const std::vector<uint8_t>& module = {});
// The tonal instruments (drums, cymbals and noise are no voice) that the song strikes in the
// positions of its last peak and not in those of its first, each a [first, last] position.
std::vector<std::string> NewVoices(const Song& song, std::pair<int, int> first, std::pair<int, int> last);
// The score's checks and aims alone, judged from its figures.
Report JudgeScore(const ScoreFigures& figures);
// Any module, without a song text: the figures of its mix, whole and in the sections its order
// shows (a new part after a repeat).
Report CheckModule(const Render& render);

}  // namespace songcheck
