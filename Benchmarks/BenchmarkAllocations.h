// The heap allocation count and held bytes of the benchmark program, kept by its replaced global operator new.
#pragma once

#include "CoreTypes.h"

/** Allocations made through operator new since the program started. */
int64 GetBenchmarkAllocationCount();
/** Usable bytes of the heap blocks currently held. */
int64 GetBenchmarkLiveBytes();
