// Cost of hosting (Shapes/BtBenchmarkWorld.h): 10,000 actors, each with a brain component running
// shape D's tree from one shared factory, at 20 decisions per second in a 60 frames-per-second
// loop. Reports the time of one frame of the world, heap allocations per steady-state frame (must
// be 0), the heap each brain component adds on top of its instance, and the time of one Advance of
// a brain that is not due for a decision and of one that is. The same frame is also measured for
// larger worlds, up to 150,000 brains, to find how many fit a 60 fps frame on one core.

#include "BenchmarkAllocations.h"
#include "BtBenchmarkWorld.h"
#include "BtInstance.h"

#include <benchmark/benchmark.h>

namespace
{
	constexpr int32 WarmUpFrames = 30;

	/** The allocation counters at one moment. */
	struct FHeapSnapshot
	{
		int64 Count = GetBenchmarkAllocationCount();
		int64 Live = GetBenchmarkLiveBytes();
	};

	int64 SumTickNumbers(const FBtBenchmarkWorld& World)
	{
		int64 Sum = 0;
		for (int32 Index = 0; Index < World.GetBrainCount(); ++Index)
		{
			Sum += World.GetBrain(Index)->GetInstance()->GetTickNumber();
		}
		return Sum;
	}

	/** Frames of a world of ActorCount brains. */
	void MeasureWorldFrames(benchmark::State& State, int32 ActorCount)
	{
		FBtBenchmarkWorld World(ActorCount);
		if (!World.SpawnActors())
		{
			State.SkipWithError(World.GetError().ToUTF8().c_str());
			return;
		}
		const FHeapSnapshot BeforeBrains;
		if (!World.AddBrains())
		{
			State.SkipWithError(World.GetError().ToUTF8().c_str());
			return;
		}
		const FHeapSnapshot AfterBrains;
		if (!World.Start())
		{
			State.SkipWithError(World.GetError().ToUTF8().c_str());
			return;
		}
		for (int32 Frame = 0; Frame < WarmUpFrames; ++Frame)
		{
			World.Frame();
		}
		const FHeapSnapshot Warm;
		const int64 TicksBefore = SumTickNumbers(World);
		for (auto _ : State)
		{
			World.Frame();
		}
		const FHeapSnapshot Measured;
		if (!World.AllRunning())
		{
			State.SkipWithError(World.GetError().ToUTF8().c_str());
			return;
		}
		const double Actors = double(World.GetBrainCount());
		State.counters["allocs_per_frame"] = benchmark::Counter(double(Measured.Count - Warm.Count), benchmark::Counter::kAvgIterations);
		State.counters["decisions_per_frame"] = benchmark::Counter(double(SumTickNumbers(World) - TicksBefore), benchmark::Counter::kAvgIterations);
		// The component object and what adding it allocates (its tick registration, the actor's
		// component list), before it has an instance.
		State.counters["component_bytes_per_actor"] = double(AfterBrains.Live - BeforeBrains.Live) / Actors;
		State.counters["component_object_bytes"] = double(sizeof(UKX_BtComponent));
		// Everything a brain holds once running: component, instance, context, nodes and buffers.
		State.counters["running_bytes_per_actor"] = double(Warm.Live - BeforeBrains.Live) / Actors;
		State.counters["time_per_brain"] = benchmark::Counter(Actors, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void HostedWorldFrame(benchmark::State& State)
	{
		MeasureWorldFrames(State, FBtBenchmarkWorld::DefaultActorCount);
	}

	/** The world's size is the argument: whether a frame of that many brains fits 1/60 s (16.6 ms). */
	void HostedWorldFrameAtScale(benchmark::State& State)
	{
		MeasureWorldFrames(State, int32(State.range(0)));
	}

	/** Every brain advanced once per iteration with DeltaTime, outside the frame loop. */
	void AdvanceEveryBrain(benchmark::State& State, double DeltaTime)
	{
		FBtBenchmarkWorld World;
		if (!World.Prepare())
		{
			State.SkipWithError(World.GetError().ToUTF8().c_str());
			return;
		}
		for (int32 Index = 0; Index < World.GetBrainCount(); ++Index)
		{
			World.GetBrain(Index)->bAutomaticTick = false;
		}
		const int64 TicksBefore = SumTickNumbers(World);
		const FHeapSnapshot Warm;
		for (auto _ : State)
		{
			for (int32 Index = 0; Index < World.GetBrainCount(); ++Index)
			{
				World.GetBrain(Index)->Advance(DeltaTime);
			}
		}
		const FHeapSnapshot Measured;
		const double Brains = double(World.GetBrainCount());
		State.counters["allocs_per_round"] = benchmark::Counter(double(Measured.Count - Warm.Count), benchmark::Counter::kAvgIterations);
		State.counters["decisions_per_advance"] = double(SumTickNumbers(World) - TicksBefore) / (Brains * double(State.iterations()));
		State.counters["time_per_advance"] = benchmark::Counter(Brains, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}
}

BENCHMARK(HostedWorldFrame)->Unit(benchmark::kMillisecond)->Iterations(300);
// 60 frames: one second of the game loop at each size.
BENCHMARK(HostedWorldFrameAtScale)->Unit(benchmark::kMillisecond)->Iterations(60)->Arg(25000)->Arg(50000)->Arg(75000)->Arg(80000)->Arg(100000)->Arg(150000);
// Advance(0): gathers nothing, never due.
BENCHMARK_CAPTURE(AdvanceEveryBrain, NotDue, 0.0)->Unit(benchmark::kMillisecond)->Iterations(300);
// Advance of one full period: every call takes a decision.
BENCHMARK_CAPTURE(AdvanceEveryBrain, Due, 0.05)->Unit(benchmark::kMillisecond)->Iterations(100);
