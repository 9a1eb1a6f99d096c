// Window keys as the PC keyboard's set-1 scancodes.
#pragma once
#include <SDL.h>

#include <cstdint>

// The make code of `key` (break = make + 128) and whether the keyboard sends 0xE0 before it.
// False for keys the PC keyboard does not have.
bool ScancodeToSet1(SDL_Scancode key, uint8_t* make, bool* extended);
