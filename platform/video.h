// The display side of the virtual PC, as the program sees it beyond the BIOS and VBE calls.
#pragma once

// Called by Present and Flip before they put a whole new frame on the screen: returns at once
// unless a frame was already presented in the current display refresh, in which case it waits
// for the next refresh. The virtual display thus takes at most one frame per refresh.
void DisplayPace();
