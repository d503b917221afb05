// Save states.
#pragma once

// Writes the automatic undo state before a reset or a load when it is due.
void KzvAutoSaveOops(int flag);
