// SPC7110 decompressor and its clock.
#pragma once

// Puts the SPC7110 in its power-on state and clears its clock data.
void Spc7110Init();
