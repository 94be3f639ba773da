// Debug capture of a running instance: snapshots at each capture point, the per-node records,
// their limits and drop counts, the recording rules, and a captured snapshot through the stream.

#include "BtDiagnosticsTestSupport.h"
#include "BtTestNodes.h"
#include "Controls/BtBuiltinControls.h"
#include "Debug/BtDebugSnapshot.h"
#include "Debug/BtSnapshotReader.h"
#include "HAL/PlatformTime.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "Providers/BtValueProviders.h"
#include "Trace/FileTraceSink.h"
#include "UObject/GarbageCollection.h"

#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include <unistd.h>

using namespace BtTest;
using BtSnapshotSamples::DescribeDifference;

namespace
{
	UBtNodeDefinition* Sequence(const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children)
	{
		return ControlNode(UBtControl_Sequence::StaticClass(), Label, Children);
	}

	// Count must not be negative: the cast to size_t would turn it into a huge length.
	FString Repeated(TCHAR Character, int32 Count)
	{
		return FString(std::u16string(size_t(Count), Character));
	}

	FName Name(const TCHAR* Text)
	{
		return FName(Text);
	}

	// Gives the first value of that name, letter case ignored, or null. The pointer leads into the
	// node's own array, so it must not be kept across a capture that changes the values.
	const FBtDebugValue* FindValue(const FBtDebugNode& Node, const TCHAR* ValueName)
	{
		for (const FBtDebugValue& Value : Node.Values)
		{
			if (Value.Name.Equals(FString(ValueName), ESearchCase::IgnoreCase))
			{
				return &Value;
			}
		}
		return nullptr;
	}

	// Keeps the recorded order, so a comparison with a list checks the slots as well as the names.
	TArray<FString> ValueNames(const FBtDebugNode& Node)
	{
		TArray<FString> Names;
		for (const FBtDebugValue& Value : Node.Values)
		{
			Names.Add(Value.Name);
		}
		return Names;
	}

	// Reduces events to their kinds, so that a test can compare a whole sequence without spelling
	// out tokens, times and details.
	TArray<EBtTraceKind> Kinds(const TArray<FBtTraceEvent>& Events)
	{
		TArray<EBtTraceKind> Result;
		for (const FBtTraceEvent& Event : Events)
		{
			Result.Add(Event.Kind);
		}
		return Result;
	}
}

TEST(DebugCapture, SnapshotsFollowStartEveryTickAndStop)
{
	FTree Tree;
	Tree->AddDebugObserver();
	EXPECT_TRUE(Tree->IsDebugCapturing());
	EXPECT_EQ(Tree->GetDebugSnapshot().Revision, 0) << "nothing to capture before Initialize";

	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	// The view is taken once and read again after each later call: the instance renews this same
	// snapshot in place, so the reference shows the newest capture. A test that needs an older
	// state must copy it.
	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	// The observer was added before there was anything to capture, so Start makes the first
	// revision.
	EXPECT_EQ(View.Revision, 1);
	EXPECT_EQ(View.State, EBtInstanceState::Running);
	EXPECT_EQ(View.TickMilliseconds, 0.0);
	EXPECT_TRUE(View.bCapturedValues);
	EXPECT_EQ(View.DefinitionVersion, Tree.Definition->GetVersion());
	EXPECT_EQ(View.Instance, Tree->GetActivationToken(0).Instance);
	EXPECT_EQ(View.OwnerName, TEXT("None"));
	EXPECT_EQ(View.WorldName, TEXT("None"));
	EXPECT_EQ(View.ComponentName, TEXT("None"));
	EXPECT_EQ(View.TotalNodes, 3);
	EXPECT_EQ(View.DroppedNodes, 0);
	ASSERT_EQ(View.Nodes.Num(), 3);
	const FBtDebugNode& StaticA = View.Nodes[1];
	EXPECT_EQ(StaticA.Index, 1);
	EXPECT_EQ(StaticA.Parent, 0);
	EXPECT_EQ(StaticA.Scope, -1);
	EXPECT_EQ(StaticA.Label, TEXT("A"));
	EXPECT_EQ(StaticA.Path, TEXT("Root/0:A"));
	EXPECT_EQ(StaticA.ClassPath, UBtTestTask::StaticClass()->GetPathName());
	EXPECT_EQ(StaticA.SourceFile, TEXT(""));
	EXPECT_EQ(StaticA.SourceLine, 1);
	EXPECT_EQ(StaticA.Resource, TEXT("None"));

	// A runs; B waits. A refuses to release at once, so the stop must wait for its acknowledgement.
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	A->bCancelReleases = false;
	Tree->Tick(0.25);
	EXPECT_EQ(View.Revision, 2);
	EXPECT_EQ(View.TickNumber, 1);
	EXPECT_EQ(View.GameTime, 0.25);
	EXPECT_GE(View.TickMilliseconds, 0.0);
	EXPECT_EQ(View.Nodes[1].Phase, EBtPhase::Running);
	EXPECT_EQ(View.Nodes[1].Activation, Tree->GetActivationToken(1).Activation);
	EXPECT_EQ(View.Nodes[2].Phase, EBtPhase::Inactive);
	// The first tick checks and enters A but does not also tick it, so no Tick record follows
	// Enter. The entry check appears in both lists, while Enter is an observation and not a
	// decision.
	EXPECT_EQ(Kinds(View.Nodes[1].Observations), (TArray<EBtTraceKind>{EBtTraceKind::CanEnter, EBtTraceKind::Enter}));
	EXPECT_EQ(Kinds(View.Nodes[1].Decisions), (TArray<EBtTraceKind>{EBtTraceKind::CanEnter}));
	EXPECT_GE(View.Nodes[0].WorkMilliseconds, View.Nodes[1].WorkMilliseconds) << "a parent's time includes its children's";
	// The trace is copied and compared event by event, since equal counts alone would not show
	// that the snapshot holds the same records in the same order.
	const TArray<FBtTraceEvent> Trace = Tree->GetTraceEvents();
	ASSERT_EQ(View.Events.Num(), Trace.Num());
	for (int32 Index = 0; Index < Trace.Num(); ++Index)
	{
		EXPECT_EQ(View.Events[Index].Kind, Trace[Index].Kind);
		EXPECT_EQ(View.Events[Index].Token, Trace[Index].Token);
		EXPECT_EQ(View.Events[Index].Detail, Trace[Index].Detail);
	}

	Tree->Stop();
	EXPECT_EQ(View.Revision, 3) << "an immediate Stop captures";
	EXPECT_EQ(View.State, EBtInstanceState::Stopping);
	EXPECT_EQ(View.TickMilliseconds, 0.0);
	EXPECT_EQ(View.Nodes[1].Phase, EBtPhase::Stopping);
	EXPECT_TRUE(View.Nodes[1].bAwaitingAcknowledgement);
	// No game time has passed since the cancellation. The next tick advances the clock by 0.5, and
	// the age follows it to 0.5.
	EXPECT_EQ(View.Nodes[1].CancellationAge, 0.0);
	EXPECT_EQ(View.Nodes[1].Observations.Last().Kind, EBtTraceKind::Cancel);
	EXPECT_EQ(View.Events.Num(), Tree->GetNumTraceEvents()) << "the trace so far, Stop's records included";

	Tree->Tick(0.5);
	EXPECT_EQ(View.Revision, 4);
	EXPECT_EQ(View.Nodes[1].CancellationAge, 0.5);
	ASSERT_TRUE(Tree->AcknowledgeCancellation(A->EnteredToken));
	// A tick of zero length lets the instance act on the acknowledgement and finish stopping
	// without moving the game clock.
	Tree->Tick(0.0);
	EXPECT_EQ(View.State, EBtInstanceState::Stopped);
	EXPECT_FALSE(View.Nodes[1].bAwaitingAcknowledgement);
	EXPECT_EQ(View.Nodes[1].Observations.Last().Kind, EBtTraceKind::Exit);
}

TEST(DebugCapture, WorkTimeCoversOnlyTheCurrentTick)
{
	FTree Tree;
	Tree->SetDebugCaptureEnabled(true);
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("Quick")), TaskNode(TEXT("Runs"))})));
	// Quick waits for the clock to move, so its evaluation takes time, and succeeds; it is not
	// evaluated again while Runs runs.
	UBtTestTask* Quick = Tree.Task(TEXT("Root/0:Quick"));
	Quick->EnterResult = EBtResult::Success;
	// The loop ends once the cycle counter has changed, so the measured time cannot be zero
	// however fast the machine is.
	Quick->OnEnter = [](UBtTestTask&) {
		const uint64 Start = FPlatformTime::Cycles64();
		while (FPlatformTime::Cycles64() == Start)
		{
		}
	};
	Tree->Tick(0.1);
	EXPECT_GT(Tree->GetDebugSnapshotView().Nodes[1].WorkMilliseconds, 0.0);
	Tree->Tick(0.1);
	// Exactly zero, not merely small: Quick was not evaluated in this tick, and its time from the
	// tick before must not be carried over.
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes[1].WorkMilliseconds, 0.0);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes[1].Phase, EBtPhase::Complete);
}

TEST(DebugCapture, NodesRecordValuesAndTimersOnlyFromTheirOwnCallbacks)
{
	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	UBtTestTask* B = Tree.Task(TEXT("Root/1:B"));
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Infinity = std::numeric_limits<double>::infinity();
	// The callback holds B and the two numbers by reference, so they must outlive the tick that
	// runs it.
	A->OnEnter = [&](UBtTestTask& Self) {
		Self.RecordDebugValue(Name(TEXT("Plain")), TEXT("text"));
		Self.RecordDebugTimer(Name(TEXT("Timer")), 12.5, 3.0);
		// Refused: no name, non-finite numbers, another node's record, another thread.
		Self.RecordDebugValue(FName(), TEXT("unnamed"));
		Self.RecordDebugTimer(Name(TEXT("NaN deadline")), NaN, 1.0);
		Self.RecordDebugTimer(Name(TEXT("Infinite duration")), 1.0, Infinity);
		B->RecordDebugValue(Name(TEXT("Not mine")), TEXT("x"));
		// Joined at once, so Self is still valid for the thread and the attempt is over before the
		// callback returns.
		std::thread([&Self] { Self.RecordDebugValue(Name(TEXT("Elsewhere")), TEXT("x")); }).join();
	};
	Tree->Tick(0.5);
	// The tick has ended and A is in none of its callbacks, so this record is refused too.
	A->RecordDebugValue(Name(TEXT("Outside")), TEXT("x"));

	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	// The whole list is compared, so any refused record that slipped in would show, whatever its
	// name.
	EXPECT_EQ(ValueNames(View.Nodes[1]), (TArray<FString>{TEXT("Plain"), TEXT("Timer")}));
	EXPECT_TRUE(View.Nodes[2].Values.IsEmpty());
	const FBtDebugValue& Timer = *FindValue(View.Nodes[1], TEXT("Timer"));
	EXPECT_EQ(Timer.Value, TEXT(""));
	// Deadline and duration are stored as they were given. The sample tick and time below come
	// from the instance's clock, which stands at 0.5 after one tick.
	EXPECT_EQ(Timer.Deadline, 12.5);
	EXPECT_EQ(Timer.Duration, 3.0);
	EXPECT_EQ(Timer.SampleTick, 1);
	EXPECT_EQ(Timer.SampleTime, 0.5);
	EXPECT_EQ(Timer.Activation, A->EnteredToken.Activation);
	const FBtDebugValue& Plain = *FindValue(View.Nodes[1], TEXT("Plain"));
	EXPECT_EQ(Plain.Value, TEXT("text"));
	// A deadline of -1 marks a plain value, as opposed to a timer.
	EXPECT_EQ(Plain.Deadline, -1.0);
	EXPECT_EQ(Plain.Duration, 0.0);

	// A plain value under the timer's name in another letter case takes over its slot (names keep
	// the spelling they were first made with); values persist across ticks.
	A->OnTick = [](UBtTestTask& Self) { Self.RecordDebugValue(Name(TEXT("TIMER")), TEXT("now plain")); };
	Tree->Tick(0.25);
	EXPECT_EQ(ValueNames(View.Nodes[1]), (TArray<FString>{TEXT("Plain"), TEXT("Timer")}));
	// Index 1 is the slot the timer held. Its deadline and duration must go back to the plain
	// defaults, or the value would still look like a timer.
	const FBtDebugValue& Replaced = View.Nodes[1].Values[1];
	EXPECT_EQ(Replaced.Value, TEXT("now plain"));
	EXPECT_EQ(Replaced.Deadline, -1.0);
	EXPECT_EQ(Replaced.Duration, 0.0);
	EXPECT_EQ(Replaced.SampleTick, 2);
	// The clock adds up the tick lengths: 0.5 + 0.25 = 0.75.
	EXPECT_EQ(Replaced.SampleTime, 0.75);
	// Neither the refused records nor the replaced timer count as dropped; that tally is for
	// entries that found their list full.
	EXPECT_EQ(View.DroppedValues, 0);
}

TEST(DebugCapture, PerNodeListsKeepSixteenEntriesAndCountWhatTheyDrop)
{
	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"))));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	// Chooses what the control records in the next tick. The callback holds it by reference, so
	// the test changes it between ticks.
	int32 Step = 0;
	Root->OnEvaluateChildren = [&Step](UBtTestControl& Self, bool) {
		switch (Step)
		{
		// Four calls leave three slots: the empty CanEnter made by the entry check, "door" under
		// CanEnter, and "door" under GuardEnter. The second call replaces the first, and the last
		// one replaces the entry check's result.
		case 0:
			// One decision slot per kind and detail, letter case ignored, the later record kept;
			// the entry check's own CanEnter has an empty detail too.
			Self.TraceDecision(EBtTraceKind::CanEnter, TEXT("door"), EBtResult::Failure);
			Self.TraceDecision(EBtTraceKind::CanEnter, TEXT("DOOR"), EBtResult::Success);
			Self.TraceDecision(EBtTraceKind::GuardEnter, TEXT("door"));
			Self.TraceDecision(EBtTraceKind::CanEnter, TEXT(""), EBtResult::Failure);
			break;
		// Three slots are held from the tick before and the continuation check adds one, so "check
		// 0" to "check 11" bring the list to 16, and "check 12" and "check 13" are dropped.
		case 1:
			// The continuation check takes a fourth slot; 12 of these fill the list, 2 are refused.
			for (int32 Index = 0; Index < 14; ++Index)
			{
				Self.TraceDecision(EBtTraceKind::CanContinue, FString::Printf(TEXT("check %d"), Index));
			}
			break;
		// "Value 0" to "Value 15" fill the list and "Value 16" is dropped. The final record finds
		// the slot of "Value 3" although the list is full.
		default:
			// 17 distinct values: the 17th is refused; a name already held is not.
			for (int32 Index = 0; Index < 17; ++Index)
			{
				Self.RecordDebugValue(FName(*FString::Printf(TEXT("Value %d"), Index)), TEXT("x"));
			}
			Self.RecordDebugValue(Name(TEXT("value 3")), TEXT("again"));
			break;
		}
		return EBtResult::Running;
	};

	// Every record of the node is an observation: the list holds the newest 16, oldest first.
	TArray<FBtTraceEvent> Observed;
	// Adds the root's events to a running list after each tick. This relies on the trace holding
	// the events of the latest tick alone; otherwise earlier ones would be counted twice.
	auto TickAndObserve = [&] {
		Tree->Tick(0.1);
		for (const FBtTraceEvent& Event : Tree->GetTraceEvents())
		{
			if (Event.Token.Occurrence == 0)
			{
				Observed.Add(Event);
			}
		}
	};
	auto ExpectNewestObservations = [&](const FBtDebugNode& Node) {
		ASSERT_EQ(Node.Observations.Num(), std::min(Observed.Num(), 16));
		// The node keeps the tail of the full list: with 20 events observed, its entry 0 must
		// match event 4.
		const int32 First = Observed.Num() - Node.Observations.Num();
		for (int32 Index = 0; Index < Node.Observations.Num(); ++Index)
		{
			EXPECT_EQ(Node.Observations[Index].Kind, Observed[First + Index].Kind) << Index;
			EXPECT_EQ(Node.Observations[Index].Detail, Observed[First + Index].Detail) << Index;
		}
	};
	// Unlike decisions and values, which refuse the newcomer when full, observations push out the
	// oldest entry. Each one pushed out counts as dropped, so 20 observed events give 4.
	auto Evicted = [&] { return std::max(Observed.Num() - 16, 0); };

	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	TickAndObserve();
	// This reference stays in use over the later ticks, which works because the snapshot's node
	// records are renewed in place.
	const FBtDebugNode& Node = View.Nodes[0];
	ASSERT_EQ(Node.Decisions.Num(), 3);
	EXPECT_EQ(Node.Decisions[0].Kind, EBtTraceKind::CanEnter);
	EXPECT_EQ(Node.Decisions[0].Detail, TEXT(""));
	EXPECT_EQ(Node.Decisions[0].Result, EBtResult::Failure) << "the later record wins the slot";
	EXPECT_EQ(Node.Decisions[1].Detail, TEXT("DOOR"));
	EXPECT_EQ(Node.Decisions[1].Result, EBtResult::Success);
	EXPECT_EQ(Node.Decisions[2].Kind, EBtTraceKind::GuardEnter);
	ExpectNewestObservations(Node);
	EXPECT_EQ(View.DroppedValues, Evicted());

	Step = 1;
	TickAndObserve();
	EXPECT_EQ(Node.Decisions.Num(), 16);
	EXPECT_EQ(Node.Decisions[3].Kind, EBtTraceKind::CanContinue);
	EXPECT_EQ(Node.Decisions.Last().Detail, TEXT("check 11"));
	ExpectNewestObservations(Node);
	EXPECT_GT(Evicted(), 0);
	// The tally runs on over ticks: two refused decisions plus the observations pushed out so far.
	// The last step adds one refused value.
	EXPECT_EQ(View.DroppedValues, 2 + Evicted());

	Step = 2;
	TickAndObserve();
	EXPECT_EQ(Node.Decisions.Num(), 16) << "the continuation check found its slot";
	EXPECT_EQ(Node.Values.Num(), 16);
	EXPECT_EQ(FindValue(Node, TEXT("Value 16")), nullptr);
	EXPECT_EQ(FindValue(Node, TEXT("Value 3"))->Value, TEXT("again"));
	ExpectNewestObservations(Node);
	EXPECT_EQ(View.DroppedValues, 2 + 1 + Evicted());
}

TEST(DebugCapture, TextsAreCutToTheirLimits)
{
	// The resolver is shared by all captures and not tied to this tree, so it is bound before the
	// tree starts and unbound again once the tick is captured.
	FBtDebugCapture::ResolveSource.BindLambda([](const UClass*, FString& File, int32& Line) {
		File = Repeated(u'f', 1100);
		Line = 42;
	});
	FTree Tree;
	const TStrongObjectPtr<UDiagnosticsTestObject> Owner{
		NewObject<UDiagnosticsTestObject>(GetTransientPackage(), UDiagnosticsTestObject::StaticClass(), FName(Repeated(u'o', 1100)))};
	// Owner and component are set before the observer and Start, so that the captures made from
	// there on can name them.
	Tree.Context->Owner = Owner.Get();
	Tree->SetDebugComponent(Tree.Context.Get());
	Tree->AddDebugObserver();
	const FString Label = Repeated(u'L', 1100);
	UBtNodeDefinition* Protected = TaskNode(TEXT("Task"))->Uninterruptible(Repeated(u'p', 600));
	ASSERT_TRUE(Tree.Start(Sequence(*Label, {Protected})));
	// The instance is searched by the full path, which is longer than 1024 characters: the limits
	// apply to the snapshot's texts and not to the tree's own paths.
	UBtTestTask* Task = Tree.Task(*(Label + TEXT("/0:Task")));
	Task->OnEnter = [](UBtTestTask& Self) { Self.RecordDebugValue(FName(Repeated(u'n', 200)), Repeated(u'v', 600)); };
	Tree->Tick(0.1);
	FBtDebugCapture::ResolveSource.Unbind();

	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	// The prefix takes 18 characters, so 1006 of the 1100 letters remain.
	EXPECT_EQ(View.OwnerName, (FString(TEXT("/Engine/Transient.")) + Repeated(u'o', 1100)).Left(1024));
	EXPECT_EQ(View.ComponentName, Tree.Context->GetPathName());
	EXPECT_EQ(View.Nodes[0].Label, Label) << "labels are kept whole";
	EXPECT_EQ(View.Nodes[0].Path, Label.Left(1024));
	EXPECT_EQ(View.Nodes[1].SourceFile, Repeated(u'f', 1024));
	EXPECT_EQ(View.Nodes[1].SourceLine, 42);
	EXPECT_EQ(View.Nodes[1].ProtectionReason, Repeated(u'p', 512));
	EXPECT_TRUE(View.Nodes[1].bProtected);
	ASSERT_EQ(View.Nodes[1].Values.Num(), 1);
	// A name of 200 characters is cut to 128, and a value of 600 to 512.
	EXPECT_EQ(View.Nodes[1].Values[0].Name, Repeated(u'n', 128));
	EXPECT_EQ(View.Nodes[1].Values[0].Value, Repeated(u'v', 512));

	// The error holds the long root path of the fault.
	Tree->Tick(std::numeric_limits<double>::quiet_NaN());
	EXPECT_EQ(View.State, EBtInstanceState::Faulted);
	EXPECT_EQ(View.Error, Tree->GetLastError().Left(1024));
	// Shows that the error really exceeds the limit; without this the comparison above would also
	// hold for a short text that was never cut.
	EXPECT_GT(Tree->GetLastError().Len(), 1024);
}

TEST(DebugCapture, SixHundredOccurrencesGiveFiveHundredTwelveRecords)
{
	UBtNodeDefinition* Root = Sequence(TEXT("Root"), {});
	// 599 children and the root make 600 occurrences. The first 512 in index order get records, so
	// the last one has index 511 and 88 are left out.
	for (int32 Index = 0; Index < 599; ++Index)
	{
		Root->AddChild(TaskNode(TEXT("T")));
	}
	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(Root));
	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	EXPECT_EQ(View.TotalNodes, 600);
	EXPECT_EQ(View.DroppedNodes, 88);
	ASSERT_EQ(View.Nodes.Num(), 512);
	EXPECT_EQ(View.Nodes.Last().Index, 511);
	Tree->Tick(0.1);
	EXPECT_EQ(View.Nodes.Num(), 512);
	// Left-out nodes are counted afresh for each snapshot, so a second capture still says 88 and
	// not 176, unlike the running tally of dropped values.
	EXPECT_EQ(View.DroppedNodes, 88);
}

TEST(DebugCapture, ProtectionShowsAboveAndBelowARunningUninterruptibleNodeOnly)
{
	// Root {Guarded (uninterruptible) {A}, B}: while A runs, Guarded protects what is above it
	// (through its running descendant) and below it; B waits unprotected. Stopped, nothing is.
	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {Sequence(TEXT("Guarded"), {TaskNode(TEXT("A"))})->Uninterruptible(TEXT("busy")), TaskNode(TEXT("B"))})));
	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	// One letter per node in index order (Root, Guarded, A, B): P protected, - not.
	auto Protection = [&View] {
		std::string Flags;
		for (const FBtDebugNode& Node : View.Nodes)
		{
			Flags += Node.bProtected ? 'P' : '-';
		}
		return Flags;
	};
	EXPECT_EQ(Protection(), "----") << "started, nothing runs yet";
	Tree->Tick(0.1);
	EXPECT_EQ(Protection(), "PPP-");
	Tree->Stop();
	Tree->Tick(0.1);
	EXPECT_EQ(Protection(), "----");
}

TEST(DebugCapture, ProviderAccessesAreRecordedAsReadValues)
{
	FTree Tree;
	Tree->AddDebugObserver();
	// The broken constant does not keep the tree from compiling or starting; it fails when a
	// callback reads it.
	UBtNodeDefinition* Reader = TaskNode(TEXT("Reader"))
									->With(Name(TEXT("Range")), UBtFloatProvider::Constant(2.5))
									->With(Name(TEXT("Broken")), UBtFloatProvider::Constant(std::numeric_limits<double>::quiet_NaN()));
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {Reader})));
	Tree.Task(TEXT("Root/0:Reader"))->OnEnter = [](UBtTestTask& Self) {
		double Value = 0.0;
		Self.ReadInput<UBtFloatProvider>(Name(TEXT("Range")), Value);
	};
	Tree->Tick(0.1);
	const FBtDebugNode& Node = Tree->GetDebugSnapshotView().Nodes[1];
	ASSERT_EQ(Node.Values.Num(), 1);
	EXPECT_EQ(Node.Values[0].Name, TEXT("Read BtFloatProvider"));
	// The text names the callback that made the read and then the value, so the same input read
	// from Tick would give another prefix.
	EXPECT_EQ(Node.Values[0].Value, TEXT("EBtTraceKind::Enter: 2.500000"));

	// Both inputs share the description, so the failed read takes the same slot.
	Tree.Task(TEXT("Root/0:Reader"))->OnTick = [](UBtTestTask& Self) {
		double Value = 0.0;
		Self.ReadInput<UBtFloatProvider>(Name(TEXT("Broken")), Value);
	};
	// The slot's name comes from the provider's description and not from the input's name, so the
	// second read replaces the first and the count stays at 1.
	Tree->Tick(0.1);
	ASSERT_EQ(Node.Values.Num(), 1);
	EXPECT_EQ(Node.Values[0].Value, TEXT("EBtTraceKind::Tick: failed - Read failed"));
}

TEST(DebugCapture, TimeControlsShowTheirTimers)
{
	FTree Tree;
	Tree->AddDebugObserver();
	UBtNodeDefinition* Wait = UBtNodeDefinition::MakeCollection(EBtNodeKind::Wait, Name(TEXT("Wait")))
								  ->With(Name(TEXT("Duration")), UBtDurationProvider::Constant(FBtDuration{2.0}));
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {Wait})));
	Tree->Tick(0.5);
	const FBtDebugNode& Node = Tree->GetDebugSnapshotView().Nodes[1];
	// Beside the read of its Duration input.
	EXPECT_EQ(ValueNames(Node), (TArray<FString>{TEXT("Read BtDurationProvider"), TEXT("Entry interval")}));
	const FBtDebugValue* Timer = FindValue(Node, TEXT("Entry interval"));
	ASSERT_NE(Timer, nullptr);
	EXPECT_EQ(Timer->Value, TEXT(""));
	// The wait is entered in the first tick, at game time 0.5, and lasts 2.0, so it is due at 2.5.
	EXPECT_EQ(Timer->Deadline, 2.5);
	EXPECT_EQ(Timer->Duration, 2.0);
}

TEST(DebugCapture, CallBindingsAreListedOnePerLine)
{
	UBtSubtreeDefinition* Move = UBtSubtreeDefinition::Create(Name(TEXT("Move")));
	UBtFloatProvider* Speed = Move->Parameters->FloatInput(Name(TEXT("Speed")), UBtFloatProvider::Constant(1.0));
	UBtIntProvider* Steps = Move->Parameters->IntInput(Name(TEXT("Steps")));
	Move->SetRoot(TaskNode(TEXT("Walk"))->With(Name(TEXT("Speed")), Speed));
	// The two constants are held in variables because the expected text is made from their object
	// names.
	UBtIntProvider* Three = UBtIntProvider::Constant(3);
	UBtFloatProvider* Fast = UBtFloatProvider::Constant(4.0);

	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {UBtNodeDefinition::MakeCall(Move)->Bind(Speed, Fast)->Bind(Steps, Three)})));
	const int32 Call = Tree.Find(TEXT("Root/0:Move"));
	// Each binding is written as parameter, arrow, provider, and ends in a line break, the last
	// one included. The root is not a call and lists nothing.
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes[Call].Bindings,
		Speed->GetName() + TEXT(" <- ") + Fast->GetName() + TEXT("\n") + Steps->GetName() + TEXT(" <- ") + Three->GetName() + TEXT("\n"));
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes[0].Bindings, TEXT(""));
}

TEST(DebugCapture, RecordsLastWhileCaptureIsActive)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("A"))})));
	EXPECT_FALSE(Tree->IsDebugCapturing());
	Tree->Tick(0.1);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 0) << "no capture without flag, observer or channel";

	Tree->AddDebugObserver();
	Tree->AddDebugObserver();
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 2) << "each observer captures";
	// None of these calls takes effect on another thread. If the removal had counted, the single
	// removal that follows would leave no observer and the revision would fall to 0.
	std::thread([&Tree] {
		Tree->RemoveDebugObserver();
		Tree->SetDebugCaptureEnabled(true);
		EXPECT_EQ(Tree->GetDebugSnapshot().Revision, 0) << "off the game thread: a default snapshot";
	}).join();
	Tree->RemoveDebugObserver();
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 2) << "one observer is left";
	Tree->RemoveDebugObserver();
	// One removal more than there were observers. It must not push the count below zero, or the
	// next observer would bring it to zero only and capture would stay off.
	Tree->RemoveDebugObserver();
	EXPECT_FALSE(Tree->IsDebugCapturing());
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 0) << "records dropped once capture ends";
	EXPECT_TRUE(Tree->GetDebugSnapshotView().Nodes.IsEmpty());
	Tree->AddDebugObserver();
	EXPECT_TRUE(Tree->IsDebugCapturing()) << "the count never went below 0";
	// The view showed revision 0 while the records were gone, but the counter behind it kept its
	// 2, so a reader never sees an old number used again for a new snapshot.
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 3) << "revisions run on";
	Tree->RemoveDebugObserver();

	// From a callback: the flag is ignored, an observer captures at the end of the tick, and one
	// removed keeps the records until the next tick starts.
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	A->OnTick = [](UBtTestTask& Self) {
		Self.GetOwningInstance()->SetDebugCaptureEnabled(true);
		EXPECT_FALSE(Self.GetOwningInstance()->IsDebugCapturing());
		Self.GetOwningInstance()->AddDebugObserver();
	};
	Tree->Tick(0.1);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 4);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes[1].Observations.Num(), 1) << "only what was stored after capture began: the Tick";
	A->OnTick = [](UBtTestTask& Self) { Self.GetOwningInstance()->RemoveDebugObserver(); };
	Tree->Tick(0.1);
	// Capture ended inside the tick, so no snapshot was taken at its end. The records of revision
	// 4 can still be read until the next tick begins.
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 4);
	EXPECT_FALSE(Tree->GetDebugSnapshotView().Nodes.IsEmpty());
	// Cleared so that the next tick neither adds nor removes an observer and shows just the
	// dropping of the records.
	A->OnTick = nullptr;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 0);
	EXPECT_TRUE(Tree->GetDebugSnapshotView().Nodes.IsEmpty());

	// The flag alone: enabling captures, disabling drops at once.
	Tree->SetDebugCaptureEnabled(true);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 5);
	Tree->SetDebugCaptureEnabled(false);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 0);
}

TEST(DebugCapture, ResetEmptiesTheRecordsWhileRevisionAndDropsRunOn)
{
	FTree Tree;
	Tree->SetDebugCaptureEnabled(true);
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"))));
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
		// One more value than a node can hold, so that the tally of drops is 1 before the reset
		// and can be followed across it.
		for (int32 Index = 0; Index < 17; ++Index)
		{
			Self.RecordDebugValue(FName(*FString::Printf(TEXT("V%d"), Index)), TEXT("x"));
		}
		return EBtResult::Running;
	};
	Tree->Tick(0.1);
	// Copied out as a number, since Reset puts the view back to revision 0.
	const int64 Revision = Tree->GetDebugSnapshotView().Revision;
	EXPECT_EQ(Tree->GetDebugSnapshotView().DroppedValues, 1);
	Tree->Stop();
	Tree->Reset();
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 0);
	EXPECT_TRUE(Tree->GetDebugSnapshotView().Nodes.IsEmpty());
	EXPECT_EQ(Tree->GetNumTraceEvents(), 0);

	// Reset also undoes the initialization, so the instance is given its definition and context
	// again before it starts.
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	ASSERT_TRUE(Tree->Start());
	// Stop took one revision and this Start another, hence two more than the number kept above.
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, Revision + 2) << "the Stop before Reset captured one";
	EXPECT_EQ(Tree->GetDebugSnapshotView().DroppedValues, 1);
	EXPECT_TRUE(Tree->GetDebugSnapshotView().Nodes[0].Values.IsEmpty()) << "records are built afresh";
}

TEST(DebugCapture, CaptureGoesOnAfterTheDefinitionOrADeclarationWasCollectedUnderTheInstance)
{
	// The instance faults but runs on its copy of the table until its work is released; capture must not read what was collected.
	for (const bool bDefinition : {true, false})
	{
		SCOPED_TRACE(bDefinition ? "definition" : "declaration");
		FTree Tree;
		UBtNodeDefinition* A = TaskNode(TEXT("A"));
		ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {A, TaskNode(TEXT("B"))})));
		Tree.Task(TEXT("Root/0:A"))->bCancelReleases = false;
		// Taken before the collection and used at the end to acknowledge the cancellation.
		const FBtActivationToken AToken = Tree->GetActivationToken(1);
		if (bDefinition)
		{
			// Records made before the collection stay.
			Tree->SetDebugCaptureEnabled(true);
			UBtDefinition* Definition = Tree.Definition.Get();
			// The fixture's strong pointer would keep the definition alive, so it is released
			// first; the plain pointer serves just to mark the object.
			Tree.Definition.Reset();
			Definition->MarkAsGarbage();
		}
		else
		{
			A->MarkAsGarbage();
		}
		CollectGarbage();
		Tree->SetDebugCaptureEnabled(true);
		Tree->Tick(0.1);

		const FBtDebugSnapshot& Snapshot = Tree->GetDebugSnapshotView();
		EXPECT_EQ(Snapshot.State, EBtInstanceState::Faulted);
		EXPECT_EQ(Snapshot.TickNumber, 1);
		ASSERT_EQ(Snapshot.Nodes.Num(), 3);
		EXPECT_EQ(Snapshot.Nodes[1].Label, bDefinition ? TEXT("A") : TEXT("")) << "a collected declaration has no label to show";
		EXPECT_EQ(Snapshot.Nodes[2].Label, TEXT("B"));
		// With the definition gone there is no version to report and the field is the empty
		// identifier. With just a declaration gone the version is still there.
		EXPECT_EQ(Snapshot.DefinitionVersion == FGuid(), bDefinition);
		TArray<uint8> Bytes;
		// The snapshot must still encode when a label or the version is missing, since it goes to
		// the trace in this state too.
		EXPECT_TRUE(FBtDebugCapture::Encode(Snapshot, Bytes));

		Tree->AcknowledgeCancellation(AToken);
		Tree->Tick(0.1);
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}

namespace
{
	FString TemporaryTracePath(const char* Label)
	{
		// The process number in the name keeps test processes that run at the same time from
		// writing to one file.
		const std::filesystem::path Path =
			std::filesystem::temp_directory_path() / ("kx-capture-" + std::to_string(::getpid()) + "-" + Label + ".kxtrace");
		return FString(Path.string().c_str());
	}
}

TEST_F(FSnapshotTraceTest, CapturedSnapshotsTravelThroughATraceFileToTheReader)
{
	const FString Path = TemporaryTracePath("captured");
	FTree Tree;
	Tree.Context->Owner = Owner.Get();
	Tree->SetDebugComponent(Component.Get());
	EXPECT_TRUE(Tree->IsDebugCapturing()) << "the channel alone makes capture active";
	// Holds copies, because the next capture overwrites the instance's own snapshot.
	TArray<FBtDebugSnapshot> Sent;
	{
		// The file sink lives in its own block and is removed from the sinks before it is closed,
		// so no event reaches a closed file and the trace is complete when the reader opens it.
		FFileTraceSink File(Path);
		ASSERT_TRUE(File.IsOpen());
		FTraceSinks::Add(&File);
		ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
		Sent.Add(Tree->GetDebugSnapshot());
		// The accented letter checks that text beyond ASCII survives encoding, file and decoding.
		Tree.Task(TEXT("Root/0:A"))->OnEnter = [](UBtTestTask& Self) { Self.RecordDebugValue(FName(TEXT("Mood")), TEXT("calme, très calme")); };
		Tree->Tick(0.25);
		Sent.Add(Tree->GetDebugSnapshot());
		FTraceSinks::Remove(&File);
		File.Close();
		ASSERT_FALSE(File.HasError());
	}

	TArray<FBtSnapshotPacketInfo> Infos;
	TArray<FBtDebugSnapshot> Received;
	// Both lists grow in the same call, so entry N of one belongs to entry N of the other.
	FBtSnapshotReader Reader([&](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) {
		Infos.Add(Info);
		Received.Add(Snapshot);
	});
	EXPECT_TRUE(Reader.ReadTraceFile(Path));
	std::filesystem::remove(Path.ToUTF8());
	// The reader skips what it cannot use and counts it, so these tallies must be checked as well
	// as the packets that arrived.
	EXPECT_EQ(Reader.GetIncompletePackets() + Reader.GetUndecodablePackets() + Reader.GetMalformedChunks(), 0);
	ASSERT_EQ(Received.Num(), 2);
	for (int32 Index = 0; Index < 2; ++Index)
	{
		EXPECT_EQ(DescribeDifference(Sent[Index], Received[Index]), "") << "packet " << Index;
		EXPECT_EQ(Infos[Index].OwnerId, FObjectTrace::GetObjectId(Owner.Get()));
		EXPECT_EQ(Infos[Index].ComponentId, FObjectTrace::GetObjectId(Component.Get()));
	}
	EXPECT_EQ(Received[1].Nodes[1].Values[0].Value, TEXT("calme, très calme"));
	EXPECT_EQ(Received[1].OwnerName, Owner->GetPathName());

	// Without a debug component, the instance stands in for it.
	Sink.Reset();
	Tree->SetDebugComponent(nullptr);
	Tree->Tick(0.25);
	bool bSeen = false;
	for (const TArray<const FTraceEventRecord*> Chunks = GetChunks(); const FTraceEventRecord* Chunk : Chunks)
	{
		EXPECT_EQ(Field64(*Chunk, TEXT("ComponentId")), FObjectTrace::GetObjectId(Tree.Instance.Get()));
		bSeen = true;
	}
	// Without this the test would pass when no chunk was sent at all, since the loop would then
	// check nothing.
	EXPECT_TRUE(bSeen);
}
