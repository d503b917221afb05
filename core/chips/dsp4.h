// DSP-4: road perspective and sprite placement of a racing game. 16-bit commands sent low byte
// first; the long road commands are resumable and keep asking for short continuation blocks
// until the game sends $8000. Protocol and short commands in dsp4.cpp, road routines in
// dsp4_road.cpp.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

struct KzvDsp4State {
    uint8_t waiting4command; // the next bytes form a command word
    uint8_t half_command;    // the low byte of the command word has come
    uint16_t command;
    int32_t in_count;  // parameter bytes to collect before the next run
    int32_t in_index;  // parameter bytes collected; during a run, the read position
    int32_t out_count; // result bytes available
    int32_t out_index; // result bytes already read
    uint8_t parameters[512];
    uint8_t output[512];
    uint8_t byte;     // last byte read or written at the data port
    uint16_t address; // offset of the last data-port access
    uint8_t Logic;    // resume point of the running long command (0 at its start)

    int16_t lcv;
    int16_t distance, raster, segments;
    int32_t world_x, world_y, world_dx, world_dy; // 16.16
    int16_t world_ddx, world_ddy;
    int32_t world_xenv;
    int16_t world_yofs, view_x1, view_y1, view_x2, view_y2, view_dx, view_dy, view_xofs1, view_yofs1, view_xofs2,
        view_yofs2, view_yofsenv, view_turnoff_x, view_turnoff_dx;
    int16_t viewport_cx, viewport_cy, viewport_left, viewport_right, viewport_top, viewport_bottom;
    int16_t sprite_x, sprite_y, sprite_attr;
    uint8_t sprite_size;
    int16_t sprite_clipy, sprite_count;
    // [road polygon][side]
    int16_t poly_clipLf[2][2], poly_clipRt[2][2], poly_ptr[2][2], poly_raster[2][2], poly_top[2][2],
        poly_bottom[2][2], poly_cx[2][2];
    int16_t poly_start[2], poly_plane[2];
    uint16_t OAM_attr[16]; // 2-bit extra attributes, 8 sprites per word
    int16_t OAM_index, OAM_bits;
    int16_t OAM_RowMax; // sprites allowed per 8-line band
    int16_t OAM_Row[32];
};
extern KzvDsp4State Dsp4State;

// The handlers behind layout 5 (offset within the bank).
uint8_t Dsp4ReadPort(uint16_t offset);
void Dsp4WritePort(uint8_t value, uint16_t offset);
// Handles the byte a data-port write stored in `byte`.
void Dsp4TakeByte();
// Zeroed record, waiting for a command.
void Dsp4Reset();

// Save-state block DP4.
extern const SnapshotChipBlock kDsp4SnapshotBlock;
