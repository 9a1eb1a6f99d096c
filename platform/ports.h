// I/O ports and the interrupt flag of the virtual PC.
#pragma once
#include <cstdint>

// Port reads and writes. 0x60: the byte the keyboard controller delivers with the interrupt
// being handled; 0x61: system control (acknowledge); 0x20: interrupt controller (EOI);
// 0x3C8 / 0x3C9: the VGA DAC write index and data (three 6-bit writes per entry).
uint8_t InPortB(uint16_t port);
void OutPortB(uint16_t port, uint8_t value);

// cli / sti: while disabled, no interrupt handler or real-mode callback runs. Not nested.
void DisableInterrupts();
void EnableInterrupts();
