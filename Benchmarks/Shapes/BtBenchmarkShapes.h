#pragma once

// The tree shapes whose ticks are measured, shared by the tick benchmarks and the tick driver.
//
//   A  a Sequence of 100 "pass" tasks: one tick runs them all, the next restarts the root.
//   B  a Selector of 10 "blocked" tasks and one "forever" task: every tick the selector resets
//      and probes the ten higher-priority children, then ticks the running one.
//   C  a complete 4-ary tree of Sequences, 4 levels deep (85 Sequences), whose 64 lowest
//      Sequences each hold 4 "pass" tasks (256 leaves).
//   D  10,000 instances of one 30-occurrence definition, each ticked once per round: a Sequence
//      of 7 Selectors; Selectors 1-6 hold "blocked", "blocked", "pass"; Selector 7 holds three
//      "blocked" and one "forever".
//   E  the library's other controls in one tree that runs forever: a ParallelAll of a Services
//      and one call of a shared subtree. The Services' main child is a Timeout that never fires
//      over a Repeat without end of a Sequence of three: a WeightedRandom (weights 1, 2, 3) of
//      three Sequences of 4 "pass", a Resource over a Sequence of 4 "pass", and a Sequence of 4
//      "pass". Its service is an Every of 0.25 s over "forever", which ticks every fourth tick.
//      The call's body calls a second subtree, whose body calls a third, each binding its Float
//      "Range" to the enclosing call's; the innermost body is a "range" task that reads it in
//      every Tick.
//
// A node visit is one CanEnter, Enter or Tick callback of a leaf task; every leaf counts its own.

#include "BtInstance.h"
#include "BtTask.h"
#include "Containers/ArrayView.h"
#include "CoreUObject.h"
#include "UObject/StrongObjectPtr.h"

class UBtContext;
class UBtDefinition;

/** Leaf callbacks made by all benchmark tasks since the program started. */
struct FBtBenchmarkVisits
{
	static inline int64 Count = 0;
};

/** Admitted, and succeeds in Enter. */
class UBtBenchmarkPassTask : public UBtTask
{
	DECLARE_CLASS(UBtBenchmarkPassTask, UBtTask, CLASS_None)

public:
	UBtBenchmarkPassTask() = default;

	bool CanEnter_Implementation() const override;
	EBtResult Enter_Implementation() override;
};

/** Never admitted. */
class UBtBenchmarkBlockedTask : public UBtTask
{
	DECLARE_CLASS(UBtBenchmarkBlockedTask, UBtTask, CLASS_None)

public:
	UBtBenchmarkBlockedTask() = default;

	bool CanEnter_Implementation() const override;
};

/** Admitted, runs until cancelled, and releases its work as soon as it is cancelled. */
class UBtBenchmarkForeverTask : public UBtTask
{
	DECLARE_CLASS(UBtBenchmarkForeverTask, UBtTask, CLASS_None)

public:
	UBtBenchmarkForeverTask() = default;

	bool CanEnter_Implementation() const override;
	EBtResult Enter_Implementation() override;
	EBtResult Tick_Implementation(double DeltaTime) override;
	bool Cancel_Implementation(EBtExitReason Reason) override;
};

/** A "forever" task that reads its Float input "Range" in every Tick, and fails if it cannot. */
class UBtBenchmarkRangeTask : public UBtBenchmarkForeverTask
{
	DECLARE_CLASS(UBtBenchmarkRangeTask, UBtBenchmarkForeverTask, CLASS_None)

public:
	UBtBenchmarkRangeTask() = default;

	static FName RangeName();

	EBtResult Tick_Implementation(double DeltaTime) override;
};

// One function per shape: declares the tree and compiles it into a new definition, which
// IsCompiled() confirms (GetLastError() says why otherwise).
UBtDefinition* CompilePassSequence();
UBtDefinition* CompileBlockedSelector();
UBtDefinition* CompileSequenceTree();
UBtDefinition* CompileSelectorRow();
UBtDefinition* CompileControlMix();

/** One measured shape: its name on the command line, its tree and how many instances run it. */
struct FBtBenchmarkShape
{
	const char* Name;
	UBtDefinition* (*Compile)();
	int32 InstanceCount;
	/**
	 * Leaf callbacks one round (every instance ticked once) makes in steady state, on average:
	 * a child that works every few ticks adds a fraction. Over n rounds the count is within one
	 * of n times this.
	 */
	double VisitsPerRound;
};

/** The shapes A, B, C, D, E in that order. */
TArrayView<const FBtBenchmarkShape> GetBenchmarkShapes();
/** The shape of that name ("A".."E", case-insensitive), or null. */
const FBtBenchmarkShape* FindBenchmarkShape(const char* Name);

/**
 * The instances of one shape, all running the same compiled definition. Every instance is ticked
 * once per round with the same elapsed time. The steps are separate so that their costs can be
 * measured apart: Compile, CreateInstances (objects and Initialize), Start, then TickRound.
 */
class FBtBenchmarkRun
{
public:
	/** 16 Hz: a whole number of ticks is an exact game time, so timed gates open on fixed ticks. */
	static constexpr double DeltaTime = 0.0625;
	static constexpr int32 RandomSeed = 1;

	explicit FBtBenchmarkRun(const FBtBenchmarkShape& InShape) : FBtBenchmarkRun(InShape, InShape.InstanceCount) {}
	/** The shape's tree with InInstanceCount instances in place of the shape's own count. */
	FBtBenchmarkRun(const FBtBenchmarkShape& InShape, int32 InInstanceCount);
	/** Stops and resets every instance and lets the garbage collector reclaim them. */
	~FBtBenchmarkRun();
	FBtBenchmarkRun(const FBtBenchmarkRun&) = delete;
	FBtBenchmarkRun& operator=(const FBtBenchmarkRun&) = delete;

	/** Each step returns false and sets the error when it fails. */
	bool Compile();
	/**
	 * Creates each context and instance and initializes it. Storage for the instance list is
	 * reserved by the constructor, so this allocates only what the instances themselves need.
	 */
	bool CreateInstances();
	bool Start();
	/** Compile, CreateInstances and Start. */
	bool Prepare();
	/** Registers a debug observer on every instance, so that each captures a snapshot after every tick. */
	void Observe();

	void TickRound()
	{
		for (UBtInstance* Instance : Instances)
		{
			Instance->Tick(DeltaTime);
		}
	}

	/** False, with the first faulted or stopped instance's state and error, unless all run. */
	bool AllRunning();

	const FBtBenchmarkShape& GetShape() const { return Shape; }
	UBtInstance* GetInstance(int32 Index) const { return Instances[Index]; }
	int32 GetInstanceCount() const { return Instances.Num(); }
	const FString& GetError() const { return Error; }

private:
	const FBtBenchmarkShape& Shape;
	int32 InstanceCount;
	TStrongObjectPtr<UBtDefinition> Definition;
	/** Rooted (AddToRoot) while this run owns them; an instance keeps its context alive. */
	TArray<UBtInstance*> Instances;
	FString Error;
};
