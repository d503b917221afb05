// Controller ports.
#pragma once

// Disables controllers that are selected more than once.
void KzvVerifyControllers();
