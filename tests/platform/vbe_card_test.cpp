#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/null/headless.h"
#include "platform/vcard.h"
#include "pc_helpers.h"

namespace {

class VbeCard : public ::testing::Test {
 protected:
  void SetUp() override { HeadlessConfigure(HeadlessOptions{}); }

  std::vector<uint16_t> ModeList() {
    RealModeRegs r = Int10(0x4F00);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    const uint8_t* list = ConventionalMemory() + Linear(Le32(Transfer() + 14));
    std::vector<uint16_t> modes;
    for (int i = 0; i < 1024 && Le16(list + 2 * i) != 0xFFFF; ++i) modes.push_back(Le16(list + 2 * i));
    return modes;
  }
};

TEST_F(VbeCard, ControllerInfoReportsVesa20WithOemStringAndFourMegabytes) {
  std::memcpy(ConventionalMemory() + DpmiTransferBuffer().linear, "VBE2", 4);
  RealModeRegs r = Int10(0x4F00);
  EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
  EXPECT_EQ(std::memcmp(Transfer(), "VESA", 4), 0);
  EXPECT_EQ(Le16(Transfer() + 4), 0x0200);
  EXPECT_NE(Le32(Transfer() + 22), 0u);  // the VBE 2.0 fields, asked for with "VBE2"
  EXPECT_EQ(Le16(Transfer() + 18), 64);
  const char* oem = reinterpret_cast<const char*>(ConventionalMemory() + Linear(Le32(Transfer() + 6)));
  EXPECT_STREQ(oem, "Quillmere Virtual VBE 2.0 Adapter");
}

TEST_F(VbeCard, ModeListWalkFindsEveryResolutionAtEveryDepth) {
  std::set<std::tuple<int, int, int>> found;
  for (uint16_t mode : ModeList()) {
    RealModeRegs r = Int10(0x4F01, 0, mode);
    ASSERT_EQ(Ah(r), 0) << std::hex << mode;
    const uint8_t* info = Transfer();
    EXPECT_EQ(Le16(info) & 0x19, 0x19);  // supported, colour, graphics
    EXPECT_EQ(info[24], 1);
    EXPECT_EQ(Le32(info + 40), 0xE0000000u);
    found.insert({Le16(info + 18), Le16(info + 20), info[25]});
  }
  const int sizes[][2] = {{320, 200}, {320, 240}, {320, 400}, {512, 384},
                          {640, 400}, {640, 480}, {800, 600}, {1024, 768}};
  for (auto& s : sizes)
    for (int bits : {8, 15, 16}) EXPECT_TRUE(found.count({s[0], s[1], bits})) << s[0] << "x" << s[1] << "x" << bits;
  EXPECT_EQ(found.size(), 24u);
}

TEST_F(VbeCard, DifferingCardsAnswerAsConfigured) {
  VirtualCardConfig card = DefaultVirtualCard();
  card.version = 0x0102;
  card.oem = "Old Card";
  card.modes = {VirtualMode{0x200, 320, 200, 16, 0x9B, 1, true},
                VirtualMode{0x201, 320, 200, 16}, VirtualMode{0x202, 320, 200, 16}};
  InstallVirtualCard(card);
  std::vector<uint16_t> modes = ModeList();
  EXPECT_EQ(Le16(Transfer() + 4), 0x0102);
  EXPECT_EQ(modes, (std::vector<uint16_t>{0x200, 0x201, 0x202}));
  EXPECT_EQ(Ah(Int10(0x4F01, 0, 0x200)), 1);  // the failing mode query
  for (uint16_t duplicate : {0x201, 0x202}) {  // two modes of the same size and depth
    EXPECT_EQ(Ah(Int10(0x4F01, 0, duplicate)), 0);
    EXPECT_EQ(Le16(Transfer() + 18), 320);
    EXPECT_EQ(Le16(Transfer() + 20), 200);
    EXPECT_EQ(Transfer()[25], 16);
  }
  EXPECT_EQ(Ah(Int10(0x4F02, 0x4000 | 0x202)), 0);
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Linear);
  EXPECT_EQ(Ah(Int10(0x4F01, 0, 0x999)), 1);  // not on the card
}

TEST_F(VbeCard, FailingControllerAndModeSetReportAhOne) {
  VirtualCardConfig card = DefaultVirtualCard();
  card.controllerFails = true;
  card.setModeFails = true;
  InstallVirtualCard(card);
  EXPECT_EQ(Ah(Int10(0x4F00)), 1);
  EXPECT_EQ(Ah(Int10(0x4F02, 0x4000 | 0x10E)), 1);
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Text);
}

TEST_F(VbeCard, LinearModeSetShowsVideoMemoryAndDisplayStartMovesIt) {
  RealModeRegs r = Int10(0x4F02, 0x4000 | 0x10E);
  ASSERT_EQ(r.eax & 0xFFFF, 0x004Fu);
  DisplayState d = CurrentDisplay();
  EXPECT_EQ(d.kind, DisplayKind::Linear);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 200);
  EXPECT_EQ(d.bits, 16);
  EXPECT_EQ(d.startOffset, 0u);
  r = Int10(0x4F07, 0, 0, 200);
  EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
  EXPECT_EQ(CurrentDisplay().startOffset, 200u * 640);
  r = Int10(0x4F07, 0, 4, 1);
  EXPECT_EQ(CurrentDisplay().startOffset, 640u + 8);
  // Beyond the end of video memory the card refuses.
  EXPECT_EQ(Ah(Int10(0x4F07, 0, 0, 30000)), 1);
}

TEST_F(VbeCard, BiosModeSetsSwitchBetweenTextAndVga) {
  Int10(0x0013);
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Vga13);
  Int10(0x0003);
  DisplayState d = CurrentDisplay();
  EXPECT_EQ(d.kind, DisplayKind::Text);
  EXPECT_EQ(d.width, 80);
  EXPECT_EQ(d.height, 25);
  EXPECT_EQ(ConventionalMemory()[0xB8000], ' ');
  EXPECT_EQ(ConventionalMemory()[0xB8001], 0x07);
}

}  // namespace
