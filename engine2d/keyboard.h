// Kelva2d keyboard: the interrupt-9 handler, its state and the line editor.
#pragma once
#include <cstdint>

extern volatile uint8_t LastScancode;
extern volatile uint8_t KeyDown[128];
extern volatile int32_t KeyCount;

void InstallKeyboard();
void RemoveKeyboard();
void KeyboardHandler();
void ReadLine(int x, int y, uint8_t maxLength, char* text, uint16_t colour);
