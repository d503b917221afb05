// Loading side of the headless runner: start the core, load an image file, report it.
#pragma once
#include <string>

// Starts the core's memory and settings and loads the image file (patch files beside it apply).
// On failure the core's message has been printed; returns false.
bool KzvrunLoad(const std::string &path);

// Prints the loaded cartridge as `key: value` lines.
void KzvrunPrintInfo();
