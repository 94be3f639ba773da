// Debug capture switched by the trace channel: what reaches the per-node records when the channel
// comes on or goes off between calls or inside a tick, and the snapshots taken meanwhile.

#include "BtTestNodes.h"
#include "Controls/BtBuiltinControls.h"
#include "Debug/BtDebugSnapshot.h"
#include "Trace/Trace.h"

#include <gtest/gtest.h>

#include <functional>

using namespace BtTest;

namespace
{
	TArray<EBtTraceKind> Kinds(const TArray<FBtTraceEvent>& Events)
	{
		TArray<EBtTraceKind> Result;
		for (const FBtTraceEvent& Event : Events)
		{
			Result.Add(Event.Kind);
		}
		return Result;
	}

	/** The snapshot channel, off while a test starts and after it ends. */
	class FChannelCaptureTest : public testing::Test
	{
	protected:
		void SetUp() override { Channel.SetEnabled(false); }
		void TearDown() override { Channel.SetEnabled(false); }

		FTraceChannel& Channel = *FTraceChannels::Find(TEXT("KXBehaviorTreeChannel"));
	};

	/** Root {A, B}, started and ticked once without capture: A runs, B waits behind it. */
	struct FWaitingPair
	{
		FWaitingPair()
		{
			if (Tree.Start(ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})))
			{
				A = Tree.Task(TEXT("Root/0:A"));
				B = Tree.Task(TEXT("Root/1:B"));
				Tree->Tick(0.1);
			}
		}

		const FBtDebugSnapshot& Snapshot() const { return Tree->GetDebugSnapshotView(); }
		TArray<EBtTraceKind> Observed(int32 Occurrence) const { return Kinds(Snapshot().Nodes[Occurrence].Observations); }

		FTree Tree;
		UBtTestTask* A = nullptr;
		UBtTestTask* B = nullptr;
	};
}

TEST_F(FChannelCaptureTest, RecordsStoredBeforeTheChannelCameOnBetweenCallsStayOut)
{
	struct FCase
	{
		const char* Name;
		/** Switches the channel after the uncaptured tick and ends with a capture point that takes a snapshot. */
		std::function<void(FTraceChannel&, FWaitingPair&)> Run;
		TArray<EBtTraceKind> ObservedA;
	};
	const FCase Cases[] = {
		{"on, then a tick",
			[](FTraceChannel& Channel, FWaitingPair& Pair) {
				Channel.SetEnabled(true);
				Pair.Tree->Tick(0.1);
			},
			{EBtTraceKind::CanContinue, EBtTraceKind::Tick}},
		{"on, then an immediate Stop",
			[](FTraceChannel& Channel, FWaitingPair& Pair) {
				Channel.SetEnabled(true);
				Pair.Tree->Stop();
			},
			{EBtTraceKind::Cancel, EBtTraceKind::Exit}},
		// The rejection is stored between the calls, after the channel came on.
		{"on, then a rejected completion, then a tick",
			[](FTraceChannel& Channel, FWaitingPair& Pair) {
				Channel.SetEnabled(true);
				EXPECT_FALSE(Pair.Tree->Complete(Pair.Tree->GetActivationToken(1), EBtResult::Running));
				Pair.Tree->Tick(0.1);
			},
			{EBtTraceKind::RejectedCallback, EBtTraceKind::CanContinue, EBtTraceKind::Tick}},
		// Off across the Stop: its records were stored while not capturing, though records were held.
		{"a captured tick, off, an immediate Stop, on, Start",
			[](FTraceChannel& Channel, FWaitingPair& Pair) {
				Channel.SetEnabled(true);
				Pair.Tree->Tick(0.1);
				Channel.SetEnabled(false);
				Pair.Tree->Stop();
				Channel.SetEnabled(true);
				EXPECT_TRUE(Pair.Tree->Start());
			},
			{EBtTraceKind::CanContinue, EBtTraceKind::Tick}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Channel.SetEnabled(false);
		FWaitingPair Pair;
		ASSERT_NE(Pair.A, nullptr);
		ASSERT_EQ(Pair.Snapshot().Revision, 0) << "the first tick is not captured";

		Case.Run(Channel, Pair);
		ASSERT_EQ(Pair.Snapshot().Nodes.Num(), 3);
		EXPECT_EQ(Pair.Observed(1), Case.ObservedA);
		EXPECT_FALSE(Kinds(Pair.Snapshot().Nodes[1].Decisions).Contains(EBtTraceKind::CanEnter)) << "the uncaptured tick's decision";
		EXPECT_EQ(Pair.Snapshot().Events.Num(), Pair.Tree->GetNumTraceEvents()) << "the snapshot copies the whole trace";
	}
}

TEST_F(FChannelCaptureTest, TheChannelSwitchedInsideATickCountsFromTheSwitch)
{
	FWaitingPair Pair;
	ASSERT_NE(Pair.A, nullptr);
	// A switches the channel on during its Tick and succeeds, so B enters later in the same tick.
	Pair.A->TickResult = EBtResult::Success;
	Pair.A->OnTick = [this](UBtTestTask&) { Channel.SetEnabled(true); };
	Pair.Tree->Tick(0.1);
	EXPECT_EQ(Pair.Snapshot().Revision, 1) << "a snapshot at the end of the tick in which capture began";
	EXPECT_EQ(Pair.Snapshot().TickNumber, 2);
	EXPECT_EQ(Pair.Snapshot().TickMilliseconds, 0.0) << "the tick was not timed from its start";
	EXPECT_GT(Pair.Snapshot().Events.Num(), 0);
	EXPECT_EQ(Pair.Snapshot().Events.Num(), Pair.Tree->GetNumTraceEvents()) << "the snapshot copies the whole trace";
	// What was stored after the switch counts, with no other capture point in the tick: A's Tick
	// and Exit, and B's entry; A's CanContinue came before the switch.
	ASSERT_EQ(Pair.Snapshot().Nodes.Num(), 3);
	EXPECT_EQ(Pair.Observed(1), (TArray<EBtTraceKind>{EBtTraceKind::Tick, EBtTraceKind::Exit}));
	EXPECT_FALSE(Kinds(Pair.Snapshot().Nodes[1].Decisions).Contains(EBtTraceKind::CanContinue)) << "stored before the switch";
	EXPECT_TRUE(Kinds(Pair.Snapshot().Nodes[2].Decisions).Contains(EBtTraceKind::CanEnter));
	EXPECT_TRUE(Pair.Observed(2).Contains(EBtTraceKind::Enter));

	// Switched off inside a callback: what follows the switch stays out, though the tick's snapshot
	// is still taken (its end is a capture point of a tick that captured).
	Pair.B->OnTick = [this](UBtTestTask&) { Channel.SetEnabled(false); };
	const TArray<FBtTraceEvent> ObservedBefore = Pair.Snapshot().Nodes[2].Observations;
	Pair.Tree->Tick(0.1);
	ASSERT_EQ(Pair.Snapshot().Nodes.Num(), 3);
	EXPECT_FALSE(Kinds(Pair.Snapshot().Nodes[2].Observations).Contains(EBtTraceKind::Tick)) << "B's Tick record follows the switch";

	// Off between ticks: the next tick start drops the records.
	Pair.Tree->Tick(0.1);
	ASSERT_EQ(Pair.Snapshot().Revision, 0);

	// A capture point inside the callback (a recorded value) changes nothing of that rule.
	Pair.B->TickResult = EBtResult::Success;
	Pair.B->OnTick = [this](UBtTestTask& Self) {
		Channel.SetEnabled(true);
		Self.RecordDebugValue(FName(TEXT("Mood")), TEXT("calm"));
	};
	Pair.Tree->Tick(0.1);
	ASSERT_EQ(Pair.Snapshot().Nodes.Num(), 3);
	EXPECT_EQ(Pair.Observed(2), (TArray<EBtTraceKind>{EBtTraceKind::Tick, EBtTraceKind::Exit})) << "not B's CanContinue, stored before the switch";
	ASSERT_EQ(Pair.Snapshot().Nodes[2].Values.Num(), 1);
	EXPECT_EQ(Pair.Snapshot().Nodes[2].Values[0].Value, TEXT("calm"));
}
