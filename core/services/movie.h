// Input movies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

bool KzvMovieActive();
// True while a movie plays back / is read-only (loading a snapshot keeps playing).
bool KzvMoviePlaying();
bool KzvMovieReadOnly();
// Frames played or recorded so far (0 while no movie is open).
uint32_t KzvMovieCurrentFrame();
// Closes an open movie; reports "Movie stop" unless `silent` is set.
void KzvMovieStop(int silent);

// Plays back or records one movie sample; nothing while no movie is open.
void KzvMovieUpdateFrame(bool frameBoundary);

// The movie frame counter text shown by the on-screen display (empty when not shown).
extern char MovieFrameText[64];

// Snapshot blocks MID: the movie's counters and input log (false while no movie is open).
bool KzvMovieSaveToSnapshot(std::vector<uint8_t> &data);
// Checks the MID data of a snapshot against the open movie without changing anything: 1 when it
// fits, else the load status (-1 damaged, -3 no movie, -4 another movie, -6 disagrees).
int KzvMovieCheckSnapshot(const uint8_t *data, size_t length);
// Checks, then moves the movie to the snapshot's frame (playback or re-recording).
int KzvMovieRestoreFromSnapshot(const uint8_t *data, size_t length);
