// Input movies: one input sample per frame (and one more at every automatic joypad read while a
// pointing device is plugged in), recorded into a movie file or played back from one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/stream.h"

constexpr uint32_t kMovieHeaderLength = 64;
constexpr uint32_t kMovieVersion = 5;
constexpr size_t kMovieSnapshotHeader = 20; // uid, current frame, frame count, current sample, sample count

enum KzvMovieMode : int32_t { MovieNone = 0, MoviePlaying = 1, MovieRecording = 2 };

// Results of opening a movie.
enum MovieOpenStatus : int {
    kMovieOpened = 1,
    kMovieNotFound = 0,
    kMovieDamaged = -1,      // not a movie, or its lengths disagree with the file
    kMovieWrongVersion = -2,
    kMovieStartFailed = -3,  // its starting snapshot could not be loaded
};

bool KzvMovieActive();
bool KzvMoviePlaying();
// The read-only switch while a movie is open (loading a snapshot keeps playing), else false.
bool KzvMovieReadOnly();
// Frames played or recorded so far (0 while no movie is open).
uint32_t KzvMovieCurrentFrame();

// Plays back a movie file from its start (a power-on reset, or the snapshot the file holds).
int KzvMovieOpen(const std::string &path, bool readOnly);
// The same over any stream; the movie then has no file to write to.
int KzvMovieOpenStream(Stream &stream, bool readOnly);
// Starts recording a new movie file from a power-on reset, for the joypads in the mask.
int KzvMovieCreate(const std::string &path, uint8_t controllerMask, uint8_t options);

// Closes an open movie; reports "Movie stop" unless `silent` is set.
void KzvMovieStop(int silent);
// Plays back or records one movie sample; nothing while no movie is open.
void KzvMovieUpdateFrame(bool frameBoundary);
// Records a reset sample (the SoftReset command, before the machine resets).
void KzvMovieRecordReset();

// The movie frame counter text shown by the on-screen display (empty when not shown).
extern char MovieFrameText[64];
// Rebuilds the frame text for the current frame plus delta (nothing while no movie is open).
void KzvMovieFrameText(int delta);

// Snapshot block MID: the movie's counters and input log (false while no movie is open).
bool KzvMovieSaveToSnapshot(std::vector<uint8_t> &data);
// Bytes KzvMovieSaveToSnapshot gives now (0 while no movie is open).
size_t KzvMovieSnapshotSize();
// Checks the MID data of a snapshot against the open movie without changing anything: 1 when it
// fits, else the load status (-1 damaged, -3 no movie, -4 another movie, -6 disagrees).
int KzvMovieCheckSnapshot(const uint8_t *data, size_t length);
// Checks, then moves the movie to the snapshot's frame (playback or re-recording).
int KzvMovieRestoreFromSnapshot(const uint8_t *data, size_t length);
