// Kelva2d window toolkit: the window list.
#include "engine2d/gui/gui.h"

GuiWindowList GuiWindows = {nullptr, nullptr};

void GuiClear() {
  // The records stay allocated: the toolkit never frees them.
  GuiWindows.head = nullptr;
  GuiWindows.tail = nullptr;
}
