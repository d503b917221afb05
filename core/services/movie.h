// Input movies.
#pragma once

bool KzvMovieActive();
// Closes an open movie; reports "Movie stop" unless `silent` is set.
void KzvMovieStop(int silent);
