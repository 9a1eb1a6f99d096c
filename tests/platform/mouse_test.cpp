#include <gtest/gtest.h>

#include <vector>

#include "platform/core/pc.h"
#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "pc_helpers.h"

namespace {

struct Event { uint16_t mask, buttons, x, y; };
std::vector<Event> events;
void MouseCallback(RealModeRegs& r) {
  events.push_back({uint16_t(r.eax), uint16_t(r.ebx), uint16_t(r.ecx), uint16_t(r.edx)});
}

class MouseDriver : public ::testing::Test {
 protected:
  uint32_t callback = 0;
  void SetUp() override {
    HeadlessConfigure(HeadlessOptions{});
    events.clear();
    Int10(0x4F02, 0x4000 | 0x10E);  // 320 x 200
    RealModeRegs r = Int33(0x00);
    ASSERT_EQ(r.eax & 0xFFFF, 0xFFFFu);
    ASSERT_EQ(r.ebx & 0xFFFF, 2u);
    callback = DpmiAllocRealModeCallback(&MouseCallback);
    Int33(0x0C, 0, 0x7F, uint16_t(callback), uint16_t(callback >> 16));
  }
};

TEST_F(MouseDriver, CallbackGetsEveryMovementAndButtonInPixels) {
  pc::MouseHardwareMove(100, 50);
  pc::MouseHardwareButtons(1);
  pc::MouseHardwareButtons(0);
  pc::MouseHardwareButtons(2);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].mask, 0x01);
  EXPECT_EQ(events[0].x, 100);
  EXPECT_EQ(events[0].y, 50);
  EXPECT_EQ(events[1].mask, 0x02);
  EXPECT_EQ(events[1].buttons, 1);
  EXPECT_EQ(events[2].mask, 0x04);
  EXPECT_EQ(events[2].buttons, 0);
  EXPECT_EQ(events[3].mask, 0x08);
  EXPECT_EQ(events[3].buttons, 2);
}

TEST_F(MouseDriver, PositionStaysWithinTheLimitsTheProgramSets) {
  Int33(0x07, 0, 0, 288);
  Int33(0x08, 0, 0, 168);
  struct Case { int x, y, wantX, wantY; };
  for (Case c : {Case{319, 199, 288, 168}, Case{-5, -5, 0, 0}, Case{150, 100, 150, 100}}) {
    pc::MouseHardwareMove(c.x, c.y);
    RealModeRegs r = Int33(0x03);
    EXPECT_EQ(r.ecx & 0xFFFF, uint32_t(c.wantX));
    EXPECT_EQ(r.edx & 0xFFFF, uint32_t(c.wantY));
  }
  EXPECT_EQ(events.back().x, 150);
  Int33(0x04, 0, 1000, 1000);  // set position: clamped too, no event
  RealModeRegs r = Int33(0x03);
  EXPECT_EQ(r.ecx & 0xFFFF, 288u);
  EXPECT_EQ(r.edx & 0xFFFF, 168u);
}

TEST_F(MouseDriver, MaskSelectsEventsAndZeroMaskSilencesTheHandler) {
  Int33(0x0C, 0, 0x02, uint16_t(callback), uint16_t(callback >> 16));  // left presses only
  pc::MouseHardwareMove(10, 10);
  pc::MouseHardwareButtons(1);
  pc::MouseHardwareButtons(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mask, 0x02);
  Int33(0x0C, 0, 0, 0, 0);
  pc::MouseHardwareButtons(1);
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(MouseDriver, MotionCountersFollowTheMickeyRatioAndClearOnRead) {
  Int33(0x0F, 0, 8, 16);
  pc::MouseHardwareMove(160 + 8, 100 + 4);  // from the centre
  RealModeRegs r = Int33(0x0B);
  EXPECT_EQ(int16_t(r.ecx), 8);
  EXPECT_EQ(int16_t(r.edx), 8);
  r = Int33(0x0B);
  EXPECT_EQ(r.ecx & 0xFFFF, 0u);
  EXPECT_EQ(r.edx & 0xFFFF, 0u);
}

TEST_F(MouseDriver, ResetCentresTheCursorInTheCurrentMode) {
  pc::MouseHardwareMove(3, 3);
  Int33(0x00);
  events.clear();
  RealModeRegs r = Int33(0x03);
  EXPECT_EQ(r.ecx & 0xFFFF, 160u);
  EXPECT_EQ(r.edx & 0xFFFF, 100u);
  pc::MouseHardwareMove(1, 1);
  EXPECT_TRUE(events.empty());  // the reset removed the handler
}

}  // namespace
