/*
 * Holds the one global GsuHostLink object, which has static storage duration.
 */
#include "core/superfx/superfx.h"

KzvGsuHostLink GsuHostLink;
