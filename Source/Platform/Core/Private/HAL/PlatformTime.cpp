/*
 * Reads the monotonic steady clock, as seconds or as whole nanoseconds; one cycle here is one
 * nanosecond, hence the 1e-9 factor.
 */
#include "HAL/PlatformTime.h"

#include <chrono>

namespace
{
	using FClock = std::chrono::steady_clock;
}

double FPlatformTime::Seconds()
{
	return std::chrono::duration<double>(FClock::now().time_since_epoch()).count();
}

uint64 FPlatformTime::Cycles64()
{
	return static_cast<uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(FClock::now().time_since_epoch()).count());
}

double FPlatformTime::GetSecondsPerCycle64()
{
	return 1e-9;
}
