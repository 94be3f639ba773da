#pragma once

// Monotonic high-resolution clock. Cycles count nanoseconds of the steady clock.

#include "CoreTypes.h"

struct FPlatformTime
{
	static double Seconds();
	static uint64 Cycles64();
	static double GetSecondsPerCycle64();
	static double ToMilliseconds64(uint64 Cycles) { return static_cast<double>(Cycles) * GetSecondsPerCycle64() * 1000.0; }
	static double ToSeconds64(uint64 Cycles) { return static_cast<double>(Cycles) * GetSecondsPerCycle64(); }
};
