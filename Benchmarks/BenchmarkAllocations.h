// The heap allocation count of the benchmark program, kept by its replaced global operator new.
#pragma once

#include "CoreTypes.h"

/** Allocations made through operator new since the program started. */
int64 GetBenchmarkAllocationCount();
