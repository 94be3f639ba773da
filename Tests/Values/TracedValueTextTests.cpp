// Trace details kept as values and formatted when read: the same text as when formatted at once, the same cuts, no object kept alive.

#include "ProviderReadTestTask.h"

#include "BtInstanceState.h"
#include "Debug/BtDebugSnapshot.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"

#include <functional>

namespace
{
	/** A shared subtree with one Float input parameter. */
	struct FFloatSubtree
	{
		UBtSubtreeDefinition* Definition = nullptr;
		// Must stay below Definition: members are initialized in declaration order, and the
		// parameter is created through the definition.
		UBtFloatProvider* Parameter = nullptr;

		FFloatSubtree(const FString& Label, const TCHAR* ParameterName)
			: Definition(UBtSubtreeDefinition::Create(FName(Label))), Parameter(Definition->Parameters->FloatInput(FName(ParameterName)))
		{
		}

		// Each call makes a new call node for the same definition, with Value bound to its one
		// parameter.
		UBtNodeDefinition* Call(UBtProvider* Value) const { return UBtNodeDefinition::MakeCall(Definition)->Bind(Parameter, Value); }
	};

	/** The details of this tick's records of Kind, in order. */
	TArray<FString> Details(const BtTest::FTree& Tree, EBtTraceKind Kind)
	{
		TArray<FString> Found;
		for (const FBtTraceEvent& Event : Tree->GetTraceEvents())
		{
			if (Event.Kind == Kind)
			{
				// Detail is compared as finished text, whichever form the trace kept it in while
				// recording.
				Found.Add(Event.Detail);
			}
		}
		return Found;
	}
}

// The read is recorded twice in one callback: once by the provider, which keeps values, and once
// as ready-made text. Equal details show that formatting later changes neither the wording nor the
// place where the text is cut.
TEST(TracedValueText, AForwardedReadReadsAsTheSameAccessTracedAsTextIncludingTheCut)
{
	// Two calls with long labels make a route far longer than a detail may be.
	FString LongLabel = TEXT("Call");
	// The label becomes 304 characters long. The route names the outer call twice and the inner
	// call once, so it is well past the limit of 512.
	for (int32 Index = 0; Index < 300; ++Index)
	{
		LongLabel.AppendChar(TEXT('L'));
	}
	FFloatSubtree Outer(LongLabel, TEXT("Range"));
	FFloatSubtree Inner(LongLabel, TEXT("Reach"));
	Inner.Definition->SetRoot(BtTest::TaskNode(TEXT("Strike"), UProviderReadTestTask::StaticClass())->With(FName(TEXT("Reach")), Inner.Parameter));
	// Binding Outer's parameter to Inner's makes the read take two hops before it reaches the
	// constant 3.5.
	Outer.Definition->SetRoot(Inner.Call(Outer.Parameter));

	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(BtTest::CollectionNode(EBtNodeKind::Sequence, TEXT("Root"), {Outer.Call(UBtFloatProvider::Constant(3.5))})));
	UProviderReadTestTask* Strike = nullptr;
	// Looks the task up by type, since its path would have to spell out both long labels.
	for (int32 Index = 0; Index < Tree->GetNodeCount() && Strike == nullptr; ++Index)
	{
		Strike = Cast<UProviderReadTestTask>(Tree->GetNode(Index));
	}
	ASSERT_NE(Strike, nullptr);

	Strike->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		const FBtProviderContext Inputs = Self.GetInputs();
		double Reach = 0.0;
		EXPECT_TRUE(Inner.Parameter->Read(Inputs, Reach));
		// The same access made into texts at once, as a provider that traces itself does.
		FBtProviderContext Resolved;
		FString Route;
		EXPECT_NE(Tree->ResolveProvider(Inner.Parameter, Inputs, false, Resolved, Route), nullptr);
		// 4096 / 8 is 512, the length checked below. The route alone must exceed it, or nothing
		// would be cut and the comparison would prove less.
		EXPECT_GT(Route.Len(), 4096 / 8);
		// Records the access a second time with the route and value as text. The value is spelled
		// as the trace prints a float, with six decimals.
		Tree->TraceProvider(Inputs, false, true, Route, TEXT("3.500000"));
	};
	Tree->Tick(0.1);

	const TArray<FString> Reads = Details(Tree, EBtTraceKind::ProviderRead);
	ASSERT_EQ(Reads.Num(), 2);
	EXPECT_EQ(Reads[0], Reads[1]);
	EXPECT_EQ(Reads[0].Len(), 512);
	EXPECT_TRUE(Reads[0].StartsWith(TEXT("EBtTraceKind::Enter: Root/0:Call")));
	// Every reader formats it alike.
	const TArray<FBtTraceEvent> Events = Tree->GetTraceEvents();
	for (int32 Index = 0; Index < Events.Num(); ++Index)
	{
		// Fetching one event by index and fetching all of them must format a kept detail in the
		// same way.
		EXPECT_EQ(Tree->GetTraceEvent(Index).Detail, Events[Index].Detail);
	}
}

// Covers the value kinds with inputs where formatting easily differs: huge and repeating decimals,
// the smallest int32, and a float near half of the last printed digit. Every value is traced once
// by its read and once as text made beforehand.
TEST(TracedValueText, EachKeptValueReadsAsItsTextMadeAtOnce)
{
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	// The smallest int32 is written as a subtraction because 2147483648 does not fit an int32
	// before the minus sign is applied. The two components of size 1e300 print over 300 characters
	// each, which takes the vector's text past the limit.
	const UBtProvider* Providers[] = {UBtVectorProvider::Constant(FVector(1.0 / 3.0, -1e300, 1e300)), UBtIntProvider::Constant(-2147483647 - 1),
		UBtBoolProvider::Constant(true), UBtFloatProvider::Constant(-0.0000005), UBtNameProvider::Constant(FName(TEXT("Name_7"))),
		UBtDurationProvider::Constant(FBtDuration{2.25})};
	// The texts as the engine's printf makes them.
	const FString Texts[] = {FString::Printf(TEXT("X=%3.3f Y=%3.3f Z=%3.3f"), 1.0 / 3.0, -1e300, 1e300), TEXT("-2147483648"), TEXT("true"),
		FString::Printf(TEXT("%f"), -0.0000005), TEXT("Name_7"), FString::Printf(TEXT("%f"), 2.25)};
	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		const FBtProviderContext Inputs = Self.GetInputs();
		FVector Vector;
		int32 Integer = 0;
		bool bTruth = false;
		double Number = 0.0;
		FName Name;
		FBtDuration Duration;
		// The casts rely on the order of Providers. A new entry needs a read here, a text at the
		// same index and new loop bounds.
		EXPECT_TRUE(static_cast<const UBtVectorProvider*>(Providers[0])->Read(Inputs, Vector));
		EXPECT_TRUE(static_cast<const UBtIntProvider*>(Providers[1])->Read(Inputs, Integer));
		EXPECT_TRUE(static_cast<const UBtBoolProvider*>(Providers[2])->Read(Inputs, bTruth));
		EXPECT_TRUE(static_cast<const UBtFloatProvider*>(Providers[3])->Read(Inputs, Number));
		EXPECT_TRUE(static_cast<const UBtNameProvider*>(Providers[4])->Read(Inputs, Name));
		EXPECT_TRUE(static_cast<const UBtDurationProvider*>(Providers[5])->Read(Inputs, Duration));
		// Runs after all six reads, so the text for provider i is recorded six places after its
		// read; the comparison of Index with Index + 6 depends on that.
		for (int32 Index = 0; Index < 6; ++Index)
		{
			FBtProviderContext Resolved;
			FString Route;
			Tree->ResolveProvider(Providers[Index], Inputs, false, Resolved, Route);
			Tree->TraceProvider(Inputs, false, true, Route, Texts[Index]);
		}
	};
	Tree->Tick(0.1);

	const TArray<FString> Reads = Details(Tree, EBtTraceKind::ProviderRead);
	ASSERT_EQ(Reads.Num(), 12);
	for (int32 Index = 0; Index < 6; ++Index)
	{
		EXPECT_EQ(Reads[Index], Reads[Index + 6]) << Index;
	}
	// The vector's text passes 512 characters: the detail is cut where the text made at once was.
	EXPECT_EQ(Reads[0].Len(), 512);
}

TEST(TracedValueText, AnObjectsPathIsMadeWhenReadAndTheTraceKeepsNoReferenceToIt)
{
	UObject* Thing = NewObject<UBtIntProvider>(GetTransientPackage());
	// A weak pointer does not keep the object alive, so it can tell after the collection whether
	// something else did.
	const FWeakObjectPtr WeakThing(Thing);
	// Taken while the object exists, because the expected text is needed after it is gone.
	const FString ThingPath = Thing->GetPathName();
	UClass* Class = FScriptClassBuilder(TEXT("TracedValueTextObjectSource"), UBtObjectProvider::StaticClass())
						.Override(UBtObjectProvider::EvaluateEvent,
							[&WeakThing](const UBtObjectProvider&, const FBtProviderContext&, UObject*& Out) {
								Out = WeakThing.Get();
								return true;
							})
						.Build();
	ASSERT_NE(Class, nullptr);
	// Held strongly so that the collection below takes only the object that was read, not the
	// provider that returned it.
	const TStrongObjectPtr<UBtObjectProvider> Source(NewObject<UBtObjectProvider>(GetTransientPackage(), Class));

	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		UObject* Read = nullptr;
		if (Kind == EBtTraceKind::Enter)
		{
			EXPECT_TRUE(Source->Read(Self.GetInputs(), Read));
		}
	};
	Tree->Tick(0.1);
	Thing = nullptr;

	CollectGarbage();
	EXPECT_EQ(WeakThing.Get(), nullptr) << "the trace kept the object alive";
	// The detail is first asked for after the collection, so the path has to come from what the
	// trace kept and not from the object.
	EXPECT_EQ(Details(Tree, EBtTraceKind::ProviderRead), TArray<FString>({FString(TEXT("EBtTraceKind::Enter: TracedValueTextObjectSource = ")) + ThingPath}));
}

// One skip is recorded before a debug observer exists and one after, and both must give the same
// text. It is checked in the tick's trace, in the snapshot's events and in the observations of the
// skipped node.
TEST(TracedValueText, ADecisionKeptAsNumbersReadsAlikeInTheTraceTheSnapshotAndTheObservations)
{
	BtTest::FTree Tree;
	UBtNodeDefinition* Every = UBtNodeDefinition::MakeCollection(EBtNodeKind::Every, FName(TEXT("Every")));
	Every->AddChild(BtTest::TaskNode(TEXT("T")));
	Every = Every->With(FName(TEXT("Duration")), UBtDurationProvider::Constant(FBtDuration{1.0 / 3.0}));
	ASSERT_TRUE(Tree.Start(BtTest::ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {Every})));
	bool bStartCapture = false;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0, true);
		if (bStartCapture)
		{
			// Added after the child was evaluated, so this tick's skip is already recorded when
			// capturing begins.
			Tree->AddDebugObserver();
			bStartCapture = false;
		}
		return EBtResult::Running;
	};
	// The first tick runs the child at 0.25 and sets its next turn one third later: 0.25 +
	// 0.333333333 gives the 0.583333333 expected below.
	Tree->Tick(0.25);
	// Capture starts after the skip was recorded: the snapshot at the end of the tick formats it.
	bStartCapture = true;
	// A tick of zero length leaves the time at 0.25, before the next turn, so the child is skipped
	// and the decision recorded.
	Tree->Tick(0.0);
	const TArray<FString> Expected{FString(TEXT("next work at 0.583333333"))};
	EXPECT_EQ(Details(Tree, EBtTraceKind::IntervalSkipped), Expected);
	auto SnapshotDetails = [&Tree] {
		TArray<FString> Found;
		const FBtDebugSnapshot Snapshot = Tree->GetDebugSnapshot();
		for (const FBtTraceEvent& Event : Snapshot.Events)
		{
			if (Event.Kind == EBtTraceKind::IntervalSkipped)
			{
				Found.Add(Event.Detail);
			}
		}
		return Found;
	};
	EXPECT_EQ(SnapshotDetails(), Expected);

	// Recorded while capturing, the text is made at once; it reads the same everywhere.
	Tree->Tick(0.0);
	EXPECT_EQ(Details(Tree, EBtTraceKind::IntervalSkipped), Expected);
	EXPECT_EQ(SnapshotDetails(), Expected);
	const int32 EveryIndex = Tree.Find(TEXT("Root/0:Every"));
	const FBtDebugSnapshot Snapshot = Tree->GetDebugSnapshot();
	// Asserted, not just expected, because the index is used right below.
	ASSERT_TRUE(Snapshot.Nodes.IsValidIndex(EveryIndex));
	TArray<FString> Observed;
	for (const FBtTraceEvent& Observation : Snapshot.Nodes[EveryIndex].Observations)
	{
		if (Observation.Kind == EBtTraceKind::IntervalSkipped)
		{
			Observed.Add(Observation.Detail);
		}
	}
	EXPECT_EQ(Observed, Expected);
}

// A full buffer must turn down a whole access, including the hops that were stored before the
// access itself was appended. Left behind, those hops would belong to no record.
TEST(TracedValueText, AnAccessPastTheBoundIsCountedAndLeavesNoHopsBehind)
{
	FBtTraceBuffer Buffer;
	for (int32 Index = 0; Index < FBtTraceBuffer::MaxRecordsPerTick; ++Index)
	{
		// Each number equals its index, so the last record kept can be recognized once the buffer
		// is full.
		Buffer.Append(FBtTraceRecord{}, FBtTraceNumber{double(Index), "%.9g"});
	}
	// Hops go in first and the route then refers to them by start and count, here 0 and 1. This
	// one is therefore already stored when the append is refused.
	Buffer.TypedDetails().Hops.Add(FBtTraceHop{1, 2, FName(TEXT("Range"))});
	const FBtTraceRoute Route{0, 1, FName(TEXT("BtFloatProvider")), nullptr};
	Buffer.Append(FBtTraceRecord{}, EBtTraceKind::Enter, Route, FBtTraceValue{}, FStringView());
	Buffer.Append(FBtTraceRecord{}, FBtTraceChoice{});

	EXPECT_EQ(Buffer.Records.Num(), FBtTraceBuffer::MaxRecordsPerTick);
	// The access and the choice are the two that were dropped; the numbers filled the buffer
	// exactly to its bound.
	EXPECT_EQ(Buffer.DroppedTraceEvents(), 2);
	EXPECT_EQ(Buffer.TypedDetails().Hops.Num(), 0);
	EXPECT_EQ(Buffer.TypedDetails().Accesses.Num(), 0);
	const FBtTraceRecord& Last = Buffer.Records[FBtTraceBuffer::MaxRecordsPerTick - 1];
	// The refused records must not overwrite the last one kept: it is still a number and still
	// refers to the last number added.
	EXPECT_EQ(Last.Form, EBtTraceDetail::Number);
	EXPECT_EQ(Last.Detail, FBtTraceBuffer::MaxRecordsPerTick - 1);
}
