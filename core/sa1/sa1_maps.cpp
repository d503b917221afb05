#include "core/sa1/sa1.h"

uint64_t Sa1ReadMap[4096];
uint64_t Sa1WriteMap[4096];
