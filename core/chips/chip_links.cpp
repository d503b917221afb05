// Chip hand-over records written by cartridge initialisation.
#include "core/chips/dsp.h"

KzvDspBusConfig DspBusConfig;
KzvDspReadFn DspReadHandler;
KzvDspWriteFn DspWriteHandler;

#include "core/chips/seta.h"

KzvSetaReadFn SetaReadHandler;
KzvSetaWriteFn SetaWriteHandler;
