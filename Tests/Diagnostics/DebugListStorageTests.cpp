// The per-node lists across many captures: whatever a tick adds, a snapshot's lists read as the
// records' whole history would have them (observations newest 16 oldest first, decisions and
// values in their slots), however the storage behind them wraps or is copied.

#include "BtTestNodes.h"
#include "Debug/BtDebugSnapshot.h"
#include "Trace/Trace.h"

#include <gtest/gtest.h>

using namespace BtTest;

namespace
{
	bool IsDecision(EBtTraceKind Kind)
	{
		return Kind == EBtTraceKind::CanEnter || Kind == EBtTraceKind::CanContinue || Kind == EBtTraceKind::GuardEnter || Kind == EBtTraceKind::GuardContinue;
	}

	void ExpectSameEvent(const FBtTraceEvent& Actual, const FBtTraceEvent& Expected, const char* List, int32 Index)
	{
		EXPECT_EQ(Actual.Token, Expected.Token) << List << " " << Index;
		EXPECT_EQ(Actual.TickNumber, Expected.TickNumber) << List << " " << Index;
		EXPECT_EQ(Actual.GameTime, Expected.GameTime) << List << " " << Index;
		EXPECT_EQ(Actual.Kind, Expected.Kind) << List << " " << Index;
		EXPECT_EQ(Actual.Result, Expected.Result) << List << " " << Index;
		EXPECT_EQ(Actual.Reason, Expected.Reason) << List << " " << Index;
		EXPECT_EQ(Actual.Detail, Expected.Detail) << List << " " << Index;
	}
}

TEST(DebugListStorage, ListsReadAsTheWholeHistoryAcrossWrappingCaptures)
{
	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"))));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));

	// Each tick adds a different number of records (none, a few, more than a list holds), with
	// decision details from a small set in mixed letter case, so that slots are both reused and
	// added, and values under names that repeat.
	uint32 Seed = 7;
	auto Next = [&Seed](uint32 Bound) {
		Seed = Seed * 1103515245u + 12345u;
		return (Seed >> 16) % Bound;
	};
	TArray<FBtTraceEvent> Observed;
	TArray<FBtTraceEvent> Decisions;
	TArray<FBtDebugValue> Values;
	Root->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		const int32 Records = static_cast<int32>(Next(4) == 0 ? 0 : Next(21));
		for (int32 Index = 0; Index < Records; ++Index)
		{
			const uint32 Detail = Next(20);
			const TCHAR* const Format = Next(2) == 0 ? TEXT("check %u") : TEXT("CHECK %u");
			Self.TraceDecision(Next(3) == 0 ? EBtTraceKind::GuardContinue : EBtTraceKind::CanContinue, FString::Printf(Format, Detail),
				Next(2) == 0 ? EBtResult::Success : EBtResult::Failure);
		}
		if (Next(3) == 0)
		{
			const FString Name = FString::Printf(TEXT("Value %u"), Next(20));
			const FString Text = FString::Printf(TEXT("%u"), Next(1000));
			Self.RecordDebugValue(FName(*Name), Text);
			FBtDebugValue* Slot = Values.FindByPredicate([&Name](const FBtDebugValue& Value) { return Value.Name == Name; });
			if (Slot == nullptr && Values.Num() < 16)
			{
				Slot = &Values.AddDefaulted_GetRef();
			}
			if (Slot != nullptr)
			{
				Slot->Name = Name;
				Slot->Value = Text;
			}
		}
		return EBtResult::Running;
	};

	const FBtDebugSnapshot& View = Tree->GetDebugSnapshotView();
	for (const FBtTraceEvent& Event : View.Nodes[0].Observations)
	{
		Observed.Add(Event);
	}
	for (int32 Tick = 0; Tick < 200; ++Tick)
	{
		Tree->Tick(0.1);
		for (const FBtTraceEvent& Event : Tree->GetTraceEvents())
		{
			if (Event.Token.Occurrence != 0)
			{
				continue;
			}
			Observed.Add(Event);
			if (!IsDecision(Event.Kind))
			{
				continue;
			}
			FBtTraceEvent* Slot = Decisions.FindByPredicate([&Event](const FBtTraceEvent& Decision) {
				return Decision.Kind == Event.Kind && Decision.Detail.Equals(Event.Detail, ESearchCase::IgnoreCase);
			});
			if (Slot != nullptr)
			{
				*Slot = Event;
			}
			else if (Decisions.Num() < 16)
			{
				Decisions.Add(Event);
			}
		}
		const FBtDebugNode& Node = View.Nodes[0];
		ASSERT_EQ(Node.Observations.Num(), std::min(Observed.Num(), 16)) << "tick " << Tick;
		const int32 First = Observed.Num() - Node.Observations.Num();
		for (int32 Index = 0; Index < Node.Observations.Num(); ++Index)
		{
			ExpectSameEvent(Node.Observations[Index], Observed[First + Index], "observation", Index);
		}
		ASSERT_EQ(Node.Decisions.Num(), Decisions.Num()) << "tick " << Tick;
		for (int32 Index = 0; Index < Decisions.Num(); ++Index)
		{
			ExpectSameEvent(Node.Decisions[Index], Decisions[Index], "decision", Index);
		}
		ASSERT_EQ(Node.Values.Num(), Values.Num()) << "tick " << Tick;
		for (int32 Index = 0; Index < Values.Num(); ++Index)
		{
			EXPECT_EQ(Node.Values[Index].Name, Values[Index].Name) << Index;
			EXPECT_EQ(Node.Values[Index].Value, Values[Index].Value) << Index;
		}
	}
	EXPECT_GT(Observed.Num(), 16 * 20) << "the ring wrapped many times";
	EXPECT_EQ(Values.Num(), 16) << "the values filled their list";
}

TEST(DebugListStorage, EntriesHandedOverWithoutACaptureKeepTheirTickAcrossTheNextOne)
{
	// Capture ends inside a tick after part of its records were handed over (a recorded value is a
	// capture point), so no snapshot takes them then; the channel brings capture back between
	// ticks, and the next tick's snapshot must still show them, as recorded in their own tick.
	FTraceChannel& Channel = *FTraceChannels::Find(TEXT("KXBehaviorTreeChannel"));
	Channel.SetEnabled(false);
	FTree Tree;
	Tree->AddDebugObserver();
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"))));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	Tree->Tick(0.1);

	int32 Step = 0;
	int32 HandedOver = 0;
	Root->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		// Ten records before capture ends, two in the next tick: the list holds some of each.
		for (int32 Index = 0; Index < (Step == 0 ? 10 : 2); ++Index)
		{
			Self.TraceDecision(EBtTraceKind::CanContinue, FString::Printf(TEXT("step %d check %d"), Step, Index), EBtResult::Success);
		}
		if (Step == 0)
		{
			Self.RecordDebugValue(FName(TEXT("Seen")), TEXT("yes"));
			HandedOver = Tree->GetNumTraceEvents();
			Tree->RemoveDebugObserver();
		}
		return EBtResult::Running;
	};

	TArray<FBtTraceEvent> Expected = Tree->GetDebugSnapshotView().Nodes[0].Observations;
	TArray<FBtTraceEvent> ExpectedDecisions = Tree->GetDebugSnapshotView().Nodes[0].Decisions;
	auto Take = [&Expected, &ExpectedDecisions](const FBtTraceEvent& Event) {
		Expected.Add(Event);
		if (!IsDecision(Event.Kind))
		{
			return;
		}
		FBtTraceEvent* Slot = ExpectedDecisions.FindByPredicate([&Event](const FBtTraceEvent& Decision) {
			return Decision.Kind == Event.Kind && Decision.Detail.Equals(Event.Detail, ESearchCase::IgnoreCase);
		});
		if (Slot != nullptr)
		{
			*Slot = Event;
		}
		else if (ExpectedDecisions.Num() < 16)
		{
			ExpectedDecisions.Add(Event);
		}
	};
	const int64 RevisionBefore = Tree->GetDebugSnapshotView().Revision;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, RevisionBefore) << "capture ended inside the tick: no snapshot";
	const TArray<FBtTraceEvent> FirstTick = Tree->GetTraceEvents();
	for (int32 Index = 0; Index < HandedOver; ++Index)
	{
		if (FirstTick[Index].Token.Occurrence == 0)
		{
			Take(FirstTick[Index]);
		}
	}

	Channel.SetEnabled(true);
	Step = 1;
	Tree->Tick(0.1);
	for (const FBtTraceEvent& Event : Tree->GetTraceEvents())
	{
		if (Event.Token.Occurrence == 0)
		{
			Take(Event);
		}
	}
	Channel.SetEnabled(false);

	const FBtDebugNode& Node = Tree->GetDebugSnapshotView().Nodes[0];
	ASSERT_EQ(Node.Observations.Num(), 16);
	const int32 First = Expected.Num() - 16;
	ASSERT_GE(First, 0);
	for (int32 Index = 0; Index < 16; ++Index)
	{
		ExpectSameEvent(Node.Observations[Index], Expected[First + Index], "observation", Index);
	}
	EXPECT_LT(Node.Observations[0].TickNumber, Node.Observations[15].TickNumber) << "the list spans both ticks";
	ASSERT_EQ(Node.Decisions.Num(), ExpectedDecisions.Num());
	for (int32 Index = 0; Index < ExpectedDecisions.Num(); ++Index)
	{
		ExpectSameEvent(Node.Decisions[Index], ExpectedDecisions[Index], "decision", Index);
	}
	EXPECT_GE(Node.Decisions.Num(), 12) << "the decisions of both ticks keep their slots";
}
