// Cost of one parameter resolution through 8 nested subtree calls, with and without its route text.
//
// A tree of 8 nested calls, each binding its Float parameter to the enclosing call's, ends in a
// task that runs forever; in each Tick it resolves the innermost parameter 100 times (below the
// budget of 256 resolutions per callback). Forwarding/Baseline ticks the same tree without
// resolving, so the difference of the per-tick figures divided by 100 is one resolution.
//
// Each case runs a fixed number of ticks (ForwardingIterations) inside TickForwardingTree, which
// callgrind can count alone:
//
//   valgrind --tool=callgrind --toggle-collect='*TickForwardingTree*'
//       build-release/Benchmarks/KXBenchmarks --benchmark_filter='Forwarding/Route'
//
// Benchmarks/callgrind-forwarding.sh runs the three cases that way and prints the instructions per
// resolution.

#include "BenchmarkAllocations.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"
#include "Providers/BtValueProviders.h"
#include "UObject/StrongObjectPtr.h"

#include <benchmark/benchmark.h>

namespace
{
	constexpr int32 NestedCalls = 8;
	constexpr int32 ResolutionsPerTick = 100;
	/** Ticks of each case; fixed, so that callgrind's total divides by a known count. */
	constexpr int64 ForwardingIterations = 2000;
	constexpr int32 WarmUpTicks = 4;

	enum class EForwardingMode : uint8
	{
		Baseline,
		Route,
		Quiet,
	};
}

/** Runs forever; each Tick resolves its "Range" input ResolutionsPerTick times, as the mode says. */
class UBtBenchmarkForwardingTask : public UBtTask
{
	DECLARE_CLASS(UBtBenchmarkForwardingTask, UBtTask, CLASS_None)

public:
	UBtBenchmarkForwardingTask() = default;

	static inline EForwardingMode Mode = EForwardingMode::Baseline;
	/** Resolutions that found no provider; must stay 0. */
	static inline int64 Failures = 0;

	EBtResult Enter_Implementation() override { return EBtResult::Running; }

	EBtResult Tick_Implementation(double) override
	{
		if (Mode == EForwardingMode::Baseline)
		{
			return EBtResult::Running;
		}
		UBtInstance* const Instance = GetBoundInstance().Get();
		const UBtProvider* const Range = GetDeclaration()->GetProvider(RangeName());
		const FBtProviderContext Inputs = GetInputs();
		for (int32 Resolution = 0; Resolution < ResolutionsPerTick; ++Resolution)
		{
			FBtProviderContext Resolved;
			const UBtProvider* Found = nullptr;
			if (Mode == EForwardingMode::Route)
			{
				RouteText.Reset();
				Found = Instance->ResolveProvider(Range, Inputs, false, Resolved, RouteText);
			}
			else
			{
				Found = Instance->ResolveProvider(Range, Inputs, false, Resolved);
			}
			Failures += Found == nullptr ? 1 : 0;
			benchmark::DoNotOptimize(Found);
		}
		return EBtResult::Running;
	}

	static FName RangeName()
	{
		static const FName Name(TEXT("Range"));
		return Name;
	}

private:
	/** Reused by every resolution, as a caller's scratch text is. */
	static inline FString RouteText;
};

namespace
{
	/** Compiles the 8 nested calls; null with the error when the compile fails. */
	UBtDefinition* CompileNestedCalls(FString& OutError)
	{
		TArray<UBtSubtreeDefinition*> Levels;
		TArray<UBtFloatProvider*> Parameters;
		for (int32 Level = 0; Level < NestedCalls; ++Level)
		{
			Levels.Add(UBtSubtreeDefinition::Create(FName(*FString::Printf(TEXT("Level%d"), Level))));
			Parameters.Add(Levels.Last()->Parameters->FloatInput(FName(TEXT("Range"))));
		}
		Levels.Last()->SetRoot(UBtNodeDefinition::MakeNode(UBtBenchmarkForwardingTask::StaticClass(), FName(TEXT("Strike")))->With(UBtBenchmarkForwardingTask::RangeName(), Parameters.Last()));
		for (int32 Level = 0; Level + 1 < NestedCalls; ++Level)
		{
			Levels[Level]->SetRoot(UBtNodeDefinition::MakeCall(Levels[Level + 1])->Bind(Parameters[Level + 1], Parameters[Level]));
		}
		UBtDefinition* Definition = NewObject<UBtDefinition>(GetTransientPackage());
		if (!Definition->Compile(UBtNodeDefinition::MakeCall(Levels[0])->Bind(Parameters[0], UBtFloatProvider::Constant(3.5))))
		{
			OutError = Definition->GetLastError();
			return nullptr;
		}
		return Definition;
	}

	/** Kept out of line, so that callgrind can count the measured ticks and nothing else. */
	[[gnu::noinline]] void TickForwardingTree(UBtInstance& Instance)
	{
		Instance.Tick(0.05);
	}

	void Forwarding(benchmark::State& State, EForwardingMode Mode)
	{
		FString Error;
		TStrongObjectPtr<UBtDefinition> Definition(CompileNestedCalls(Error));
		if (Definition.Get() == nullptr)
		{
			State.SkipWithError(Error.ToUTF8().c_str());
			return;
		}
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>(GetTransientPackage()));
		TStrongObjectPtr<UBtInstance> Instance(NewObject<UBtInstance>(GetTransientPackage()));
		if (!Instance->Initialize(Definition.Get(), Context.Get()) || !Instance->Start())
		{
			State.SkipWithError(Instance->GetLastError().ToUTF8().c_str());
			return;
		}
		UBtBenchmarkForwardingTask::Mode = Mode;
		UBtBenchmarkForwardingTask::Failures = 0;
		for (int32 Tick = 0; Tick < WarmUpTicks; ++Tick)
		{
			Instance->Tick(0.05);
		}

		const int64 AllocationsBefore = GetBenchmarkAllocationCount();
		for (auto _ : State)
		{
			TickForwardingTree(*Instance);
		}
		const int64 Allocations = GetBenchmarkAllocationCount() - AllocationsBefore;
		UBtBenchmarkForwardingTask::Mode = EForwardingMode::Baseline;
		if (Instance->GetState() != EBtInstanceState::Running || UBtBenchmarkForwardingTask::Failures != 0)
		{
			State.SkipWithError("the tree stopped or a resolution failed");
			return;
		}
		State.counters["allocs_per_tick"] = benchmark::Counter(double(Allocations), benchmark::Counter::kAvgIterations);
		if (Mode != EForwardingMode::Baseline)
		{
			State.counters["resolutions_per_tick"] = ResolutionsPerTick;
			State.counters["time_per_resolution"] = benchmark::Counter(ResolutionsPerTick, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
		}
		Instance->Stop();
		Instance->Reset();
	}
}

BENCHMARK_CAPTURE(Forwarding, Baseline, EForwardingMode::Baseline)->Iterations(ForwardingIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Forwarding, Route, EForwardingMode::Route)->Iterations(ForwardingIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Forwarding, Quiet, EForwardingMode::Quiet)->Iterations(ForwardingIterations)->Unit(benchmark::kMicrosecond);
