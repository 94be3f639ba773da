/*
 * Builds and compiles the five measured trees and runs instances of them under repeatable
 * conditions, so that the leaf callbacks of a round can be compared with a known figure. The leaf
 * tasks do almost nothing but add to one program-wide counter, so a count for some rounds is the
 * difference between two readings. The shape table ties a name to its compile function, instance
 * count and expected callbacks. A run refers to one such entry and goes through Compile,
 * CreateInstances and Start in that order, as each step uses what the one before it left; its
 * destructor takes the instances down again.
 */
#include "BtBenchmarkShapes.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "Providers/BtValueProviders.h"
#include "UObject/GarbageCollection.h"

#include <cctype>

bool UBtBenchmarkPassTask::CanEnter_Implementation() const
{
	++FBtBenchmarkVisits::Count;
	return true;
}

EBtResult UBtBenchmarkPassTask::Enter_Implementation()
{
	++FBtBenchmarkVisits::Count;
	// Finishing in Enter means the task never needs a Tick, so a pass costs exactly two visits:
	// CanEnter and Enter.
	return EBtResult::Success;
}

bool UBtBenchmarkBlockedTask::CanEnter_Implementation() const
{
	++FBtBenchmarkVisits::Count;
	// A refusal costs one visit, against two for a pass.
	return false;
}

bool UBtBenchmarkForeverTask::CanEnter_Implementation() const
{
	++FBtBenchmarkVisits::Count;
	return true;
}

EBtResult UBtBenchmarkForeverTask::Enter_Implementation()
{
	++FBtBenchmarkVisits::Count;
	return EBtResult::Running;
}

EBtResult UBtBenchmarkForeverTask::Tick_Implementation(double)
{
	++FBtBenchmarkVisits::Count;
	return EBtResult::Running;
}

bool UBtBenchmarkForeverTask::Cancel_Implementation(EBtExitReason)
{
	// Returning true reports the work as released at once. Cancel adds nothing to the counter,
	// because only CanEnter, Enter and Tick are defined as visits.
	return true;
}

FName UBtBenchmarkRangeTask::RangeName()
{
	static const FName Name(TEXT("Range"));
	return Name;
}

// Replaces the inherited Tick without calling it, so it has to count its own visit. Admission,
// entry and cancellation still come from the "forever" task.
EBtResult UBtBenchmarkRangeTask::Tick_Implementation(double)
{
	++FBtBenchmarkVisits::Count;
	double Range = 0.0;
	// The value itself is not used; only the lookup matters. A failed read ends the task instead
	// of letting it run on with the default 0.0.
	return ReadInput<UBtFloatProvider>(RangeName(), Range) ? EBtResult::Running : EBtResult::Failure;
}

namespace
{
	// Returns the definition even when the compile fails, so that the caller can test IsCompiled()
	// and read the error from it. Nothing here roots the object; FBtBenchmarkRun::Compile puts it
	// in a strong pointer.
	UBtDefinition* CompileTree(UBtNodeDefinition* Root)
	{
		UBtDefinition* Definition = NewObject<UBtDefinition>(GetTransientPackage());
		Definition->Compile(Root);
		return Definition;
	}

	UBtNodeDefinition* MakeSequence(const TCHAR* Label)
	{
		return UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(Label));
	}

	UBtNodeDefinition* MakeSelector(const TCHAR* Label)
	{
		return UBtNodeDefinition::MakeCollection(EBtNodeKind::Selector, FName(Label));
	}

	/** A Sequence at Level (1 = the root) of the 4-ary tree of shape C. */
	UBtNodeDefinition* MakeSequenceTreeLevel(int32 Level)
	{
		constexpr int32 Fanout = 4;
		constexpr int32 LowestLevel = 4;
		UBtNodeDefinition* Sequence = MakeSequence(Level == 1 ? TEXT("SequenceTree") : TEXT("Branch"));
		for (int32 Child = 0; Child < Fanout; ++Child)
		{
			if (Level == LowestLevel)
			{
				Sequence->AddClass(UBtBenchmarkPassTask::StaticClass());
			}
			else
			{
				Sequence->AddChild(MakeSequenceTreeLevel(Level + 1));
			}
		}
		return Sequence;
	}

	/** A Sequence of 4 "pass". */
	UBtNodeDefinition* MakePassFour(const TCHAR* Label)
	{
		UBtNodeDefinition* Sequence = MakeSequence(Label);
		for (int32 Leaf = 0; Leaf < 4; ++Leaf)
		{
			Sequence->AddClass(UBtBenchmarkPassTask::StaticClass());
		}
		return Sequence;
	}

	/** A control of Kind over Child with one input. */
	UBtNodeDefinition* MakeDecorator(EBtNodeKind Kind, const TCHAR* Label, const TCHAR* InputName, UBtProvider* Input, UBtNodeDefinition* Child)
	{
		return UBtNodeDefinition::MakeCollection(Kind, FName(Label))->AddChild(Child)->With(FName(InputName), Input);
	}

	UBtDurationProvider* Seconds(double Value)
	{
		return UBtDurationProvider::Constant(FBtDuration{Value});
	}

	/**
	 * The call of three nested subtrees: Engage calls Aim, which calls Strike, each binding the
	 * callee's Float "Range" to its own, so the "range" task in Strike's body resolves it through
	 * two forwarding hops to the constant bound at the outermost call.
	 */
	UBtNodeDefinition* MakeNestedRangeCall()
	{
		const FName Range = UBtBenchmarkRangeTask::RangeName();
		UBtSubtreeDefinition* Engage = UBtSubtreeDefinition::Create(FName(TEXT("Engage")));
		UBtSubtreeDefinition* Aim = UBtSubtreeDefinition::Create(FName(TEXT("Aim")));
		UBtSubtreeDefinition* Strike = UBtSubtreeDefinition::Create(FName(TEXT("Strike")));
		UBtFloatProvider* EngageRange = Engage->Parameters->FloatInput(Range);
		UBtFloatProvider* AimRange = Aim->Parameters->FloatInput(Range);
		UBtFloatProvider* StrikeRange = Strike->Parameters->FloatInput(Range);
		// The three steps below chain the providers: StrikeRange takes AimRange, AimRange takes
		// EngageRange, and EngageRange takes the constant 12.5. In each Bind the callee's
		// parameter comes first and the caller's value second.
		Strike->SetRoot(UBtNodeDefinition::MakeNode(UBtBenchmarkRangeTask::StaticClass(), FName(TEXT("Shoot")))->With(Range, StrikeRange));
		Aim->SetRoot(UBtNodeDefinition::MakeCall(Strike)->Bind(StrikeRange, AimRange));
		Engage->SetRoot(UBtNodeDefinition::MakeCall(Aim)->Bind(AimRange, EngageRange));
		return UBtNodeDefinition::MakeCall(Engage)->Bind(EngageRange, UBtFloatProvider::Constant(12.5));
	}

	// Shape E per tick: the Repeat restarts "Round", whose three Sequences of 4 "pass" make 8
	// visits each (the pick's probe of its choice's first "pass" is that task's admission);
	// "range" ticks (1) and the Every lets "forever" tick on every fourth tick (0.25).
	constexpr double ControlMixVisits = 3 * 8 + 1 + 0.25;

	// Names must stay single upper-case letters, because FindBenchmarkShape compares just the
	// first character. Visits follow from the leaves: A is 100 passes * 2, B is 10 refusals + 1
	// Tick, and D is 3 refusals + 1 Tick for each instance.
	constexpr FBtBenchmarkShape Shapes[] = {
		{"A", &CompilePassSequence, 1, 200},
		{"B", &CompileBlockedSelector, 1, 11},
		{"C", &CompileSequenceTree, 1, 512},
		{"D", &CompileSelectorRow, 10000, 10000 * 4},
		{"E", &CompileControlMix, 1, ControlMixVisits},
	};
}

UBtDefinition* CompilePassSequence()
{
	UBtNodeDefinition* Root = MakeSequence(TEXT("PassSequence"));
	for (int32 Leaf = 0; Leaf < 100; ++Leaf)
	{
		Root->AddClass(UBtBenchmarkPassTask::StaticClass());
	}
	return CompileTree(Root);
}

UBtDefinition* CompileBlockedSelector()
{
	UBtNodeDefinition* Root = MakeSelector(TEXT("BlockedSelector"));
	for (int32 Leaf = 0; Leaf < 10; ++Leaf)
	{
		Root->AddClass(UBtBenchmarkBlockedTask::StaticClass());
	}
	Root->AddClass(UBtBenchmarkForeverTask::StaticClass());
	return CompileTree(Root);
}

UBtDefinition* CompileSequenceTree()
{
	return CompileTree(MakeSequenceTreeLevel(1));
}

UBtDefinition* CompileSelectorRow()
{
	UBtNodeDefinition* Root = MakeSequence(TEXT("SelectorRow"));
	// These six choices succeed during the first pass and are then behind the Sequence, so only
	// the last choice contributes to the steady-state count.
	for (int32 Choice = 0; Choice < 6; ++Choice)
	{
		Root->AddChild(MakeSelector(TEXT("Choice"))
				->AddClass(UBtBenchmarkBlockedTask::StaticClass())
				->AddClass(UBtBenchmarkBlockedTask::StaticClass())
				->AddClass(UBtBenchmarkPassTask::StaticClass()));
	}
	Root->AddChild(MakeSelector(TEXT("LastChoice"))
			->AddClass(UBtBenchmarkBlockedTask::StaticClass())
			->AddClass(UBtBenchmarkBlockedTask::StaticClass())
			->AddClass(UBtBenchmarkBlockedTask::StaticClass())
			->AddClass(UBtBenchmarkForeverTask::StaticClass()));
	return CompileTree(Root);
}

UBtDefinition* CompileControlMix()
{
	UBtNodeDefinition* Pick = UBtNodeDefinition::MakeCollection(EBtNodeKind::WeightedRandom, FName(TEXT("Pick")));
	for (int32 Choice = 1; Choice <= 3; ++Choice)
	{
		// Every choice has the same four leaves, so whichever one is drawn makes 8 visits and the
		// expected count does not depend on the random pick.
		Pick->AddChild(MakePassFour(TEXT("Choice"))->With(FName(TEXT("Weight")), UBtFloatProvider::Constant(double(Choice))));
	}
	UBtNodeDefinition* Round = MakeSequence(TEXT("Round"))
			->AddChild(Pick)
			->AddChild(MakeDecorator(EBtNodeKind::Resource, TEXT("Claim"), TEXT("Resource"), UBtNameProvider::Constant(FName(TEXT("Weapon"))), MakePassFour(TEXT("Use"))))
			->AddChild(MakePassFour(TEXT("Move")));
	// A Count of -1 makes the Repeat endless, which keeps the tree running for as long as it is
	// ticked.
	UBtNodeDefinition* Loop = MakeDecorator(EBtNodeKind::Repeat, TEXT("Loop"), TEXT("Count"), UBtIntProvider::Constant(-1), Round);
	// A billion seconds: never reached, so the status check runs every tick and always passes.
	UBtNodeDefinition* Watch = MakeDecorator(EBtNodeKind::Timeout, TEXT("Watch"), TEXT("Duration"), Seconds(1.0e9), Loop);
	// At 0.0625 s a tick, 0.25 s is exactly 4 ticks, which gives the 0.25 visits per tick in
	// ControlMixVisits.
	UBtNodeDefinition* Scan = MakeDecorator(EBtNodeKind::Every, TEXT("Scan"), TEXT("Duration"), Seconds(0.25), UBtNodeDefinition::MakeNode(UBtBenchmarkForeverTask::StaticClass(), FName(TEXT("Look"))));
	UBtNodeDefinition* Patrol = UBtNodeDefinition::MakeCollection(EBtNodeKind::Services, FName(TEXT("Patrol")))->AddChild(Watch)->AddChild(Scan);
	UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(EBtNodeKind::ParallelAll, FName(TEXT("ControlMix")))->AddChild(Patrol)->AddChild(MakeNestedRangeCall());
	return CompileTree(Root);
}

TArrayView<const FBtBenchmarkShape> GetBenchmarkShapes()
{
	return TArrayView<const FBtBenchmarkShape>(Shapes, int32(std::size(Shapes)));
}

const FBtBenchmarkShape* FindBenchmarkShape(const char* Name)
{
	for (const FBtBenchmarkShape& Shape : Shapes)
	{
		// Accepts exactly one character: "d" finds D, while null, "" and "AB" find nothing. The
		// cast is needed because toupper is undefined for negative char values.
		if (Name != nullptr && Name[0] != '\0' && Name[1] == '\0' && std::toupper(static_cast<unsigned char>(Name[0])) == Shape.Name[0])
		{
			return &Shape;
		}
	}
	return nullptr;
}

// Keeps a reference to InShape, not a copy, so the shape must outlive the run; entries of the
// static table do.
FBtBenchmarkRun::FBtBenchmarkRun(const FBtBenchmarkShape& InShape, int32 InInstanceCount) : Shape(InShape), InstanceCount(InInstanceCount)
{
	Instances.Reserve(InstanceCount);
}

FBtBenchmarkRun::~FBtBenchmarkRun()
{
	for (UBtInstance* Instance : Instances)
	{
		Instance->Stop();
		// Every benchmark task releases its work when cancelled, so this loop ends at once; it
		// only guards the rule that a busy instance is never released.
		for (int32 Tick = 0; Tick < 8 && Instance->HasActiveWork(); ++Tick)
		{
			Instance->Tick(DeltaTime);
		}
		// An instance that is still busy is neither reset nor unrooted, so the collection below
		// cannot reclaim it.
		if (!Instance->HasActiveWork())
		{
			Instance->Reset();
			Instance->RemoveFromRoot();
		}
	}
	Instances.Empty();
	// The strong reference has to go before the collection, or the definition would survive it.
	Definition.Reset();
	CollectGarbage();
}

bool FBtBenchmarkRun::Compile()
{
	Definition.Reset(Shape.Compile());
	if (!Definition->IsCompiled())
	{
		Error = FString::Printf(TEXT("shape %s did not compile: %s"), Shape.Name, *Definition->GetLastError());
		return false;
	}
	return true;
}

bool FBtBenchmarkRun::CreateInstances()
{
	for (int32 Index = 0; Index < InstanceCount; ++Index)
	{
		UBtContext* Context = NewObject<UBtContext>(GetTransientPackage());
		UBtInstance* Instance = NewObject<UBtInstance>(GetTransientPackage());
		// A fixed seed makes the random choices, and with them every trace text, the same on
		// every run, so that instruction counts repeat exactly.
		Instance->RandomSeed = RandomSeed;
		// The instance list holds plain pointers, which do not keep objects alive, so each
		// instance is rooted. It is also listed before Initialize, so that the destructor cleans
		// up one that fails there.
		Instance->AddToRoot();
		Instances.Add(Instance);
		if (!Instance->Initialize(Definition.Get(), Context))
		{
			Error = FString::Printf(TEXT("instance %d did not initialize: %s"), Index, *Instance->GetLastError());
			return false;
		}
	}
	return true;
}

bool FBtBenchmarkRun::Start()
{
	for (int32 Index = 0; Index < Instances.Num(); ++Index)
	{
		if (!Instances[Index]->Start())
		{
			Error = FString::Printf(TEXT("instance %d did not start: %s"), Index, *Instances[Index]->GetLastError());
			return false;
		}
	}
	return true;
}

bool FBtBenchmarkRun::Prepare()
{
	// Stops at the first step that fails, so the error kept is the one from that step.
	return Compile() && CreateInstances() && Start();
}

void FBtBenchmarkRun::Observe()
{
	for (UBtInstance* Instance : Instances)
	{
		Instance->AddDebugObserver();
	}
}

// Not const because it records the error of the first instance that is not running. With no
// instances it returns true.
bool FBtBenchmarkRun::AllRunning()
{
	for (int32 Index = 0; Index < Instances.Num(); ++Index)
	{
		const UBtInstance* Instance = Instances[Index];
		if (Instance->GetState() != EBtInstanceState::Running)
		{
			Error = FString::Printf(TEXT("instance %d is %s: %s"), Index, *UEnum::GetValueAsString(Instance->GetState()), *Instance->GetLastError());
			return false;
		}
	}
	return true;
}
