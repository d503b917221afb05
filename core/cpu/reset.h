// Console resets.
#pragma once

// Power-on reset of the whole console (after every successful load).
void KzvPowerOnReset();
