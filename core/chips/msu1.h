// MSU-1 data and audio extension.
#pragma once

// True when the game's ".msu" data file can be opened.
bool KzvMsu1FilePresent();
