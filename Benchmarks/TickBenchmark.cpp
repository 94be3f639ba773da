// Steady-state tick cost of the benchmark shapes (Shapes/BtBenchmarkShapes.h): time per tick
// (per round of all instances for shape D), leaf callbacks per tick and time per callback, heap
// allocations per tick (must be 0), and the heap bytes each instance costs. The counters are read
// around the measured loop, after a few warm-up ticks have let every reused buffer reach its size.

#include "BenchmarkAllocations.h"
#include "BtBenchmarkShapes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
	/** Rounds ticked before measuring: the first ticks enter the trees and grow reused buffers. */
	constexpr int32 WarmUpRounds = 4;

	void Fail(benchmark::State& State, const FString& Error)
	{
		State.SkipWithError(Error.ToUTF8().c_str());
	}

	void TickShape(benchmark::State& State, const char* ShapeName)
	{
		const FBtBenchmarkShape& Shape = *FindBenchmarkShape(ShapeName);
		FBtBenchmarkRun Run(Shape);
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
		}
		if (Visits != Shape.VisitsPerRound * int64(State.iterations()))
		{
			State.SetLabel("unexpected visit count: expected " + std::to_string(Shape.VisitsPerRound) + " per tick");
		}
	}
}

BENCHMARK_CAPTURE(TickShape, A_PassSequence, "A")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickShape, B_BlockedSelector, "B")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickShape, C_SequenceTree, "C")->Unit(benchmark::kMicrosecond);
// Every instance is ticked once per round, 100 rounds.
BENCHMARK_CAPTURE(TickShape, D_TenThousandInstances, "D")->Unit(benchmark::kMillisecond)->Iterations(100);
