// The walk of a song's order: where it loops or stops, with jumps, breaks and pattern loops,
// as libxmp's player plays it.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/song_walk.h"
#include "tests/platform/sound_xm_fixture.h"

namespace {

// XM effect numbers, stored in the pattern data beside a parameter byte. Extended takes its
// command from the parameter's high digit: 0x60 marks the start of a pattern loop, 0x62 replays
// from there twice.
constexpr uint8_t Jump = 0x0B, Break = 0x0D, Extended = 0x0E;

// `furthest` and `end` are positions in the order, not pattern numbers: orders {0, 0, 0} end at
// position 2 though only pattern 0 plays. An effect lists its pattern, row, effect number and
// parameter.
struct WalkCase {
  const char* label;
  std::vector<uint8_t> orders;
  std::vector<TestXmEffect> effects;
  uint32_t furthest, end;
  bool loops;
};
// GoogleTest finds this by argument lookup and prints the label instead of the struct's raw bytes.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.label; }

std::vector<uint8_t> CaseModule(const WalkCase& c) {
  TestXm spec;
  spec.orders = c.orders;
  spec.patternRows = {4, 4, 4, 4};
  // At speed 1 a row is a single tick, and at 255 BPM a tick lasts about 10 ms, so libxmp reaches
  // the end in few frames.
  spec.speed = 1;
  spec.bpm = 255;
  spec.effects = c.effects;
  return BuildTestXm(spec);
}

// Where libxmp's player goes before it counts the song's first loop: the highest position and
// the last one it plays.
void PlayWithLibxmp(const std::vector<uint8_t>& module, uint32_t* furthest, uint32_t* end) {
  xmp_context context = xmp_create_context();
  // A failed ASSERT returns from this helper alone, which is why it is void and hands its results
  // back through pointers.
  ASSERT_EQ(xmp_load_module_from_memory(context, module.data(), long(module.size())), 0);
  ASSERT_EQ(xmp_start_player(context, 8000, 0), 0);
  *furthest = 0;
  *end = 0;
  xmp_frame_info frame;
  // One frame is one tick. The cap ends the test if libxmp never reports a loop.
  for (int frames = 0; frames < 100000 && xmp_play_frame(context) == 0; ++frames) {
    xmp_get_frame_info(context, &frame);
    // Checked before the position is recorded: in JumpBackMidSong the first frame after the loop
    // is at position 1, and recording it would turn `end` from 3 into 1.
    if (frame.loop_count > 0) break;
    *furthest = std::max(*furthest, uint32_t(frame.pos));
    *end = uint32_t(frame.pos);
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
}

class SongWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SongWalkTest, EndsWhereThePlayerEnds) {
  const WalkCase& c = GetParam();
  const std::vector<uint8_t> module = CaseModule(c);
  const SongWalk walk = WalkSong(module.data(), module.size());
  ASSERT_TRUE(walk.valid);
  EXPECT_EQ(walk.furthest, c.furthest);
  EXPECT_EQ(walk.end, c.end);
  // Checked against the table alone, since PlayWithLibxmp reports positions only.
  EXPECT_EQ(walk.loops, c.loops);
  uint32_t furthest = 0, end = 0;
  PlayWithLibxmp(module, &furthest, &end);
  EXPECT_EQ(furthest, walk.furthest) << "libxmp";
  EXPECT_EQ(end, walk.end) << "libxmp";
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Songs, SongWalkTest,
    ::testing::Values(
        WalkCase{"PlainOrder", {0, 1, 2}, {}, 2, 2, false},
        WalkCase{"JumpOnTheFirstRow", {0, 1, 2}, {{0, 0, Jump, 0}}, 0, 0, true},
        WalkCase{"JumpBackAtTheEnd", {0, 1, 2}, {{2, 3, Jump, 0}}, 2, 2, true},
        WalkCase{"JumpBackMidSong", {0, 1, 2, 3}, {{3, 1, Jump, 1}}, 3, 3, true},
        WalkCase{"JumpForwardSkipsPositions", {0, 1, 2, 3}, {{1, 0, Jump, 3}}, 3, 3, false},
        WalkCase{"JumpPastTheOrder", {0, 1, 2}, {{1, 2, Jump, 16}}, 1, 1, false},
        WalkCase{"BreakToARowOfTheNextPosition", {0, 1}, {{0, 1, Break, 0x02}}, 1, 1, false},
        WalkCase{"BreakOnTheLastPosition", {0, 1}, {{1, 0, Break, 0}}, 1, 1, false},
        WalkCase{"PatternLoopRepeatsRowsWithoutLooping", {0, 1}, {{0, 0, Extended, 0x60}, {0, 3, Extended, 0x62}},
                 1, 1, false},
        WalkCase{"SamePatternAtTwoPositions", {0, 0, 0}, {}, 2, 2, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Damaged data is not walked: the caller gets no answer rather than a wrong one.
TEST(SongWalk, DamagedModuleIsNotWalked) {
  std::vector<uint8_t> module = BuildTestXm(TestXm{});
  const SongWalk whole = WalkSong(module.data(), module.size());
  EXPECT_TRUE(whole.valid);
  // An empty file, a cut inside the main header, and one at byte 341, five bytes into the first
  // pattern's header and just before its row count.
  for (size_t cut : {size_t(0), size_t(79), size_t(60 + 276 + 5)}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(WalkSong(module.data(), cut).valid);
  }
}

}  // namespace
