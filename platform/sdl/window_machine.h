// What the window machine tells its sound system, beyond the public platform headers.
// Internal to platform/sdl.
#pragma once

// The quick start of MachineConfigure: the sound set-up is accepted as it stands.
bool WindowQuickStart();
// The viewer paused (true) or resumed (false) the virtual PC: the timer stops, the music is
// followed by silence from the next sample handed to the device, and both go on together
// where they stopped. Called on the window's thread.
void SoundSdlSetPaused(bool paused);
