// Steady-state tick cost of the benchmark shapes (Shapes/BtBenchmarkShapes.h): time per tick
// (per round of all instances for shape D), leaf callbacks per tick and time per callback, heap
// allocations per tick (must be 0), and the heap bytes each instance costs. The observed case runs
// shape C with capture active: a snapshot per tick, its allocations and its packet size. The
// scaling case runs shape D's tree with 10 to 100,000 instances: the cost of one instance tick as
// the instances outgrow the caches, and how far apart an instance's node objects lie.
//
// Allocations are counted by replacing the global operator new and delete of this program:
// every allocation of the executor, the engine stand-in and the standard containers goes
// through them. The counters are read around the measured loop, after a few warm-up ticks have
// let every reused buffer reach its size.

#include "BenchmarkAllocations.h"
#include "BtBenchmarkShapes.h"
#include "Debug/BtDebugSnapshot.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
	// Constant-initialized, so that allocations made before main are counted too.
	constinit std::atomic<int64> AllocationCount{0};
	/** Bytes requested from operator new. */
	constinit std::atomic<int64> AllocatedBytes{0};
	/** Usable bytes of the blocks currently held (allocated minus released). */
	constinit std::atomic<int64> LiveBytes{0};

	void* CountAllocation(void* Block, std::size_t Size)
	{
		if (Block != nullptr)
		{
			AllocationCount.fetch_add(1, std::memory_order_relaxed);
			AllocatedBytes.fetch_add(int64(Size), std::memory_order_relaxed);
			LiveBytes.fetch_add(int64(malloc_usable_size(Block)), std::memory_order_relaxed);
		}
		return Block;
	}

	void* Allocate(std::size_t Size) noexcept
	{
		return CountAllocation(std::malloc(Size != 0 ? Size : 1), Size);
	}

	void* AllocateAligned(std::size_t Size, std::align_val_t Alignment) noexcept
	{
		const std::size_t Align = std::size_t(Alignment);
		// aligned_alloc wants a multiple of the alignment.
		const std::size_t Rounded = (Size + Align - 1) / Align * Align;
		return CountAllocation(std::aligned_alloc(Align, Rounded != 0 ? Rounded : Align), Size);
	}

	void* AllocateOrThrow(void* Block)
	{
		if (Block == nullptr)
		{
			throw std::bad_alloc();
		}
		return Block;
	}

	// Kept out of line: once inlined into a replaced operator delete, the compiler pairs this free
	// with the library's operator new and warns about a mismatch that cannot happen here.
	[[gnu::noinline]] void Release(void* Block) noexcept
	{
		if (Block != nullptr)
		{
			LiveBytes.fetch_sub(int64(malloc_usable_size(Block)), std::memory_order_relaxed);
			std::free(Block);
		}
	}

	struct FAllocationSnapshot
	{
		int64 Count = AllocationCount.load(std::memory_order_relaxed);
		int64 Bytes = AllocatedBytes.load(std::memory_order_relaxed);
		int64 Live = LiveBytes.load(std::memory_order_relaxed);
	};
}

int64 GetBenchmarkAllocationCount()
{
	return AllocationCount.load(std::memory_order_relaxed);
}

int64 GetBenchmarkLiveBytes()
{
	return LiveBytes.load(std::memory_order_relaxed);
}

void* operator new(std::size_t Size) { return AllocateOrThrow(Allocate(Size)); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Allocate(Size)); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new(std::size_t Size, std::align_val_t Alignment) { return AllocateOrThrow(AllocateAligned(Size, Alignment)); }
void* operator new[](std::size_t Size, std::align_val_t Alignment) { return AllocateOrThrow(AllocateAligned(Size, Alignment)); }
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { return AllocateAligned(Size, Alignment); }
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { return AllocateAligned(Size, Alignment); }
void operator delete(void* Block) noexcept { Release(Block); }
void operator delete[](void* Block) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::size_t) noexcept { Release(Block); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete(void* Block, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::align_val_t) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept { Release(Block); }

namespace
{
	/**
	 * Ticks before measuring: the first ones enter the trees and grow the reused buffers to the
	 * size of the longest tick. Shape E's trace texts hold random draws whose length varies, and
	 * its longest ticks come only every few hundred ticks, so a single instance warms up for
	 * 1000 ticks; many instances for at least 8 rounds.
	 */
	constexpr int64 WarmUpInstanceTicks = 1000;
	constexpr int32 MinWarmUpRounds = 8;

	int32 CountWarmUpRounds(int32 InstanceCount)
	{
		return int32(std::max<int64>(MinWarmUpRounds, WarmUpInstanceTicks / InstanceCount));
	}

	void Fail(benchmark::State& State, const FString& Error)
	{
		State.SkipWithError(Error.ToUTF8().c_str());
	}

	/**
	 * Median distance in bytes from the lowest to the highest node object of an instance: about
	 * the node count times a node's size when the stand-in places them together. The median, as
	 * an instance whose nodes straddle two far-apart blocks of memory is an outlier either way.
	 */
	double MedianNodeSpan(const FBtBenchmarkRun& Run)
	{
		std::vector<uintptr_t> Spans;
		Spans.reserve(size_t(Run.GetInstanceCount()));
		for (int32 Index = 0; Index < Run.GetInstanceCount(); ++Index)
		{
			const UBtInstance* Instance = Run.GetInstance(Index);
			uintptr_t Low = UINTPTR_MAX;
			uintptr_t High = 0;
			for (int32 Occurrence = 0; Occurrence < Instance->GetNodeCount(); ++Occurrence)
			{
				const uintptr_t Address = reinterpret_cast<uintptr_t>(Instance->GetNode(Occurrence));
				Low = std::min(Low, Address);
				High = std::max(High, Address);
			}
			Spans.push_back(High - Low);
		}
		std::nth_element(Spans.begin(), Spans.begin() + Spans.size() / 2, Spans.end());
		return double(Spans[Spans.size() / 2]);
	}

	void TickInstances(benchmark::State& State, const FBtBenchmarkShape& Shape, int32 InstanceCount, bool bObserve)
	{
		FBtBenchmarkRun Run(Shape, InstanceCount);
		if (!Run.Compile())
		{
			Fail(State, Run.GetError());
			return;
		}
		const FAllocationSnapshot BeforeInstances;
		if (!Run.CreateInstances())
		{
			Fail(State, Run.GetError());
			return;
		}
		const FAllocationSnapshot Initialized;
		if (!Run.Start())
		{
			Fail(State, Run.GetError());
			return;
		}
		int64 FirstObservedTickAllocations = 0;
		int64 SecondObservedTickAllocations = 0;
		if (bObserve)
		{
			// The observer's own snapshot and the first captured tick build the records and the
			// snapshot's storage; later ticks reuse it.
			Run.Observe();
			const FAllocationSnapshot BeforeFirstTick;
			Run.TickRound();
			FirstObservedTickAllocations = FAllocationSnapshot().Count - BeforeFirstTick.Count;
			const FAllocationSnapshot BeforeSecondTick;
			Run.TickRound();
			SecondObservedTickAllocations = FAllocationSnapshot().Count - BeforeSecondTick.Count;
		}
		const int32 WarmUpRounds = CountWarmUpRounds(Run.GetInstanceCount());
		for (int32 Round = 0; Round < WarmUpRounds; ++Round)
		{
			Run.TickRound();
		}
		if (!Run.AllRunning())
		{
			Fail(State, Run.GetError());
			return;
		}

		const int64 VisitsBefore = FBtBenchmarkVisits::Count;
		const FAllocationSnapshot Warm;
		for (auto _ : State)
		{
			Run.TickRound();
		}
		const FAllocationSnapshot Measured;
		const int64 Visits = FBtBenchmarkVisits::Count - VisitsBefore;
		if (!Run.AllRunning())
		{
			Fail(State, Run.GetError());
			return;
		}

		const double Instances = double(Run.GetInstanceCount());
		const UBtInstance* First = Run.GetInstance(0);
		State.counters["visits_per_tick"] = benchmark::Counter(double(Visits), benchmark::Counter::kAvgIterations);
		State.counters["time_per_visit"] = benchmark::Counter(double(Visits), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		State.counters["allocs_per_tick"] = benchmark::Counter(double(Measured.Count - Warm.Count), benchmark::Counter::kAvgIterations);
		// Copied once, after the measured loop.
		State.counters["trace_records_per_tick"] = double(First->GetTraceEvents().Num() + First->GetDroppedTraceEvents());
		// Creating and initializing the instances (their contexts included): the bytes requested,
		// which count every regrowth of a shared table too, and the heap then held. Then the heap
		// held once they have started and run the warm-up ticks.
		State.counters["bytes_per_instance"] = double(Initialized.Bytes - BeforeInstances.Bytes) / Instances;
		State.counters["live_bytes_per_instance"] = double(Initialized.Live - BeforeInstances.Live) / Instances;
		State.counters["running_bytes_per_instance"] = double(Warm.Live - BeforeInstances.Live) / Instances;
		if (Run.GetInstanceCount() > 1)
		{
			State.counters["time_per_instance_tick"] = benchmark::Counter(Instances, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
			State.counters["node_span_bytes"] = MedianNodeSpan(Run);
		}
		if (bObserve)
		{
			State.counters["first_captured_tick_allocs"] = double(FirstObservedTickAllocations);
			State.counters["second_captured_tick_allocs"] = double(SecondObservedTickAllocations);
			TArray<uint8> Packet;
			State.counters["packet_bytes"] = FBtDebugCapture::Encode(First->GetDebugSnapshotView(), Packet) ? double(Packet.Num()) : -1.0;
			State.counters["snapshot_revision"] = double(First->GetDebugSnapshotView().Revision);
		}
		// Within one visit: a child that works every few ticks may have worked once more or less.
		const double VisitsPerRound = Shape.VisitsPerRound * Instances / double(Shape.InstanceCount);
		if (std::abs(double(Visits) - VisitsPerRound * double(State.iterations())) >= 1.0)
		{
			char Expected[32];
			std::snprintf(Expected, sizeof(Expected), "%g", VisitsPerRound);
			State.SetLabel(std::string("unexpected visit count: expected ") + Expected + " per tick");
		}
	}

	void TickShape(benchmark::State& State, const char* ShapeName, bool bObserve = false)
	{
		const FBtBenchmarkShape& Shape = *FindBenchmarkShape(ShapeName);
		TickInstances(State, Shape, Shape.InstanceCount, bObserve);
	}

	/** Shape D's tree with the argument's number of instances. */
	void ScaleSelectorRow(benchmark::State& State)
	{
		TickInstances(State, *FindBenchmarkShape("D"), int32(State.range(0)), false);
	}
}

BENCHMARK_CAPTURE(TickShape, A_PassSequence, "A")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickShape, B_BlockedSelector, "B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickShape, C_SequenceTree, "C")->Unit(benchmark::kMicrosecond);
// Capture active: a debug observer on every instance, so each tick ends with a snapshot copy.
BENCHMARK_CAPTURE(TickShape, C_SequenceTreeObserved, "C", true)->Unit(benchmark::kMicrosecond);
// Every instance is ticked once per round, 100 rounds.
BENCHMARK_CAPTURE(TickShape, D_TenThousandInstances, "D")->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(TickShape, E_ControlMix, "E")->Unit(benchmark::kMicrosecond);
// A million instance ticks at each size.
BENCHMARK(ScaleSelectorRow)->Unit(benchmark::kMicrosecond)->Arg(10)->Iterations(100000);
BENCHMARK(ScaleSelectorRow)->Unit(benchmark::kMicrosecond)->Arg(1000)->Iterations(1000);
BENCHMARK(ScaleSelectorRow)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);
BENCHMARK(ScaleSelectorRow)->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(10);
