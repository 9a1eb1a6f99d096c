// Kelva2d window toolkit. Only the window list exists so far.
#pragma once

struct Twin;

struct GuiWindowList {
  Twin* head;
  Twin* tail;
};
extern GuiWindowList GuiWindows;

// Empties the window list (the records are not freed).
void GuiClear();
