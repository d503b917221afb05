// Input movies.
#pragma once

bool KzvMovieActive();
// Closes an open movie; reports "Movie stop" unless `silent` is set.
void KzvMovieStop(int silent);

// Plays back or records one movie sample; nothing while no movie is open.
void KzvMovieUpdateFrame(bool frameBoundary);

// The movie frame counter text shown by the on-screen display (empty when not shown).
extern char MovieFrameText[64];
