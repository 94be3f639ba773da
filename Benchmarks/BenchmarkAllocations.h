#pragma once

// Heap allocations of the benchmark program, counted by its own global operator new and delete:
// every allocation of the module, the engine stand-in and the standard containers goes through them.

#include "CoreTypes.h"

#include <atomic>

namespace BenchmarkAllocations
{
	extern constinit std::atomic<int64> AllocationCount;
	/** Bytes requested from operator new. */
	extern constinit std::atomic<int64> AllocatedBytes;
	/** Usable bytes of the blocks currently held (allocated minus released). */
	extern constinit std::atomic<int64> LiveBytes;
}

/** The counters at one moment; differences of two snapshots measure what happened between them. */
struct FAllocationSnapshot
{
	int64 Count = BenchmarkAllocations::AllocationCount.load(std::memory_order_relaxed);
	int64 Bytes = BenchmarkAllocations::AllocatedBytes.load(std::memory_order_relaxed);
	int64 Live = BenchmarkAllocations::LiveBytes.load(std::memory_order_relaxed);
};
