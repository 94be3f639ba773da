#pragma once

// The hosting soak: a world of actors with brain components, driven at random frame by frame.
//
// Brains begin and end play, pause and resume (also pause, acknowledge and resume before one
// frame), get stop sources, replacements, rebuilds, script reloads and authority changes, and run
// random trees whose tasks finish or wait for an acknowledgement of their cancellation, also after
// their actor is gone. The checks: no instance is collected while it owns work, every retired
// instance is cleaned up once the acknowledgements are given, GetState follows the component's
// requests, no work starts on an instance its component stopped, no instance's game time exceeds
// the time its brain was given since the instance's last Initialize, and nothing is left alive
// once the world is torn down.

#include "SoakInstance.h"

#include <chrono>
#include <cstdint>
#include <optional>

/** What one hosting run is given. */
struct FSoakWorldOptions
{
	uint64_t Seed = 1;
	/** Frames of the busy part; the cleanup that follows takes as many as it needs, up to a bound. */
	int32_t Frames = 6000;
	/** Live objects the engine holds between worlds, which a torn-down world must return to. */
	int32_t LiveObjectsBefore = 0;
	bool bCheckLeaks = true;
	/** The busy part ends early once this passes; the cleanup and its checks still run. */
	std::optional<std::chrono::steady_clock::time_point> Deadline;
};

/** Runs one world to its end and adds its figures and violations to Output. */
void RunSoakWorld(const FSoakWorldOptions& Options, FSoakOutput& Output);
