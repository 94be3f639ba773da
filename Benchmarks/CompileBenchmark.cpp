// Compile time of a full-size definition (4096 occurrences) in the two extreme shapes: one
// sequence with every leaf as a direct child, and chains as deep as the level limit allows.
// Reported per occurrence, so the figure stays flat when the walk is linear in placements.

#include "BtDefinition.h"
#include "BtNodeDefinition.h"
#include "BtTask.h"
#include "CoreUObject.h"

#include <benchmark/benchmark.h>

namespace
{
	class UCompileBenchmarkTask : public UBtTask
	{
		DECLARE_CLASS(UCompileBenchmarkTask, UBtTask, CLASS_None)

	public:
		UCompileBenchmarkTask() = default;
	};

	constexpr int32 OccurrenceCount = 4096;
	/** Deepest chain below the root: the root is level 0 and the limit is 128 levels. */
	constexpr int32 MaxChainLength = 127;

	UBtNodeDefinition* MakeLeaf()
	{
		return UBtNodeDefinition::MakeNode(UCompileBenchmarkTask::StaticClass(), NAME_None);
	}

	/** A root sequence with 4095 distinct leaves. */
	UBtNodeDefinition* MakeWideTree()
	{
		UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Wide")));
		for (int32 Leaf = 1; Leaf < OccurrenceCount; ++Leaf)
		{
			Root->AddChild(MakeLeaf());
		}
		return Root;
	}

	/** A root sequence over chains of single-child sequences, each ending in a leaf at level 127. */
	UBtNodeDefinition* MakeDeepTree()
	{
		UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Deep")));
		for (int32 Remaining = OccurrenceCount - 1; Remaining > 0;)
		{
			const int32 ChainLength = Remaining < MaxChainLength ? Remaining : MaxChainLength;
			UBtNodeDefinition* Chain = MakeLeaf();
			for (int32 Level = 1; Level < ChainLength; ++Level)
			{
				UBtNodeDefinition* Link = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Link")));
				Link->AddChild(Chain);
				Chain = Link;
			}
			Root->AddChild(Chain);
			Remaining -= ChainLength;
		}
		return Root;
	}

	void CompileTree(benchmark::State& State, UBtNodeDefinition* (*MakeTree)())
	{
		const TStrongObjectPtr<UBtNodeDefinition> Root(MakeTree());
		int64 Compiled = 0;
		for (auto _ : State)
		{
			State.PauseTiming();
			// A compiled definition is final, so every iteration compiles into a fresh one.
			const TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>(GetTransientPackage()));
			State.ResumeTiming();

			const bool bCompiled = Definition->Compile(Root.Get());
			benchmark::DoNotOptimize(bCompiled);

			State.PauseTiming();
			if (!bCompiled || Definition->GetOccurrenceCount() != OccurrenceCount)
			{
				State.SkipWithError("the benchmark tree did not compile to 4096 occurrences");
			}
			if (++Compiled % 64 == 0)
			{
				CollectGarbage();
			}
			State.ResumeTiming();
		}
		State.counters["TimePerOccurrence"] = benchmark::Counter(double(OccurrenceCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void BM_CompileWide(benchmark::State& State)
	{
		CompileTree(State, &MakeWideTree);
	}

	void BM_CompileDeep(benchmark::State& State)
	{
		CompileTree(State, &MakeDeepTree);
	}
}

BENCHMARK(BM_CompileWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileDeep)->Unit(benchmark::kMicrosecond);
