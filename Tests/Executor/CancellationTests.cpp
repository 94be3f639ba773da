/*
 * Checks how a running behaviour tree gives up its work when it is stopped, cancelled or faulted.
 * The tests start a small tree, tick it so that tasks are entered, and trigger the release through
 * Stop or through a callback's answer. The journal shows which node callbacks ran and in what
 * order, while the trace adds the instance's own record with results and reasons. A task with
 * bCancelReleases set to false keeps its work after Cancel, so its exit needs
 * AcknowledgeCancellation with its token and then another tick. The game time passed to Tick
 * decides when such a wait becomes a fault.
 */
#include "BtTestNodes.h"

#include <limits>

using namespace BtTest;

namespace
{
	// The leading "Root: " is the path of the waiting node, so this text fits trees whose single
	// task is the root; tests with deeper waits spell out their own path.
	const TCHAR* const TimeoutError = TEXT("Root: Cancellation timed out; owned work remains retained pending acknowledgement.");

	/** P{A{A1}, B}: every control runs its children side by side. */
	UBtNodeDefinition* NestedConcurrentTree()
	{
		// A path joins child index and label, so A1 becomes P/0:A/0:A1 and B becomes P/1:B. With
		// concurrent controls one tick is enough to get both branches running.
		return ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("P"),
			{ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("A"), {TaskNode(TEXT("A1"))}), TaskNode(TEXT("B"))});
	}
}

TEST(Cancellation, StopOutsideTickReleasesChildrenBeforeParentsAndSiblingsLeftToRight)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(NestedConcurrentTree()));
	Tree->Tick(0.1);
	ASSERT_EQ(Tree.Phase(TEXT("P/1:B")), EBtPhase::Running);
	Tree.TakeJournal();

	Tree->Stop();

	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("Cancel P/0:A/0:A1 Shutdown"),
		TEXT("Exit P/0:A/0:A1 Shutdown"),
		TEXT("Cancel P/0:A Shutdown"),
		TEXT("Exit P/0:A Shutdown"),
		TEXT("Cancel P/1:B Shutdown"),
		TEXT("Exit P/1:B Shutdown"),
		TEXT("Cancel P Shutdown"),
		TEXT("Exit P Shutdown"),
	}));
	// Trace lines add a result to the journal's form: the node is still Running at its Cancel and
	// has Failure by its Exit.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Cancel, EBtTraceKind::Exit})[0], TEXT("Cancel P/0:A/0:A1 Running Shutdown"));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Cancel, EBtTraceKind::Exit})[1], TEXT("Exit P/0:A/0:A1 Failure Shutdown"));
	// Synchronous release: the instance is stopped when Stop returns.
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	EXPECT_FALSE(Tree->HasActiveWork());
	EXPECT_FALSE(Tree->IsUpdating());
	for (const TCHAR* Path : {TEXT("P"), TEXT("P/0:A"), TEXT("P/0:A/0:A1"), TEXT("P/1:B")})
	{
		EXPECT_EQ(Tree.Phase(Path), EBtPhase::Complete) << FString(Path);
		EXPECT_EQ(Tree->GetResult(Tree.Find(Path)), EBtResult::Failure) << FString(Path);
	}
}

TEST(Cancellation, StopFromACallbackIsAppliedLaterInTheSameTick)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	// Stop is called while A's own Enter callback is still on the stack. The release comes after
	// that callback but before Tick returns, so Tick already answers Failure.
	Tree.Task(TEXT("Root/0:A"))->OnEnter = [](UBtTestTask& Self) { Self.GetOwningInstance()->Stop(); };

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	// B, later in the same tick, sees a stopping instance and is never entered.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("Enter Root"),
		TEXT("CanEnter Root/0:A"),
		TEXT("Enter Root/0:A"),
		TEXT("Cancel Root/0:A Shutdown"),
		TEXT("Exit Root/0:A Shutdown"),
		TEXT("Cancel Root Shutdown"),
		TEXT("Exit Root Shutdown"),
	}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B")), EBtPhase::Inactive);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
}

TEST(Cancellation, UnacknowledgedCancellationTimesOutInGameTimeButKeepsItsWork)
{
	FTree Tree;
	Tree->CancellationTimeout = 5.0;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	UBtTestTask* Task = Tree.Task(TEXT("Root"));
	Task->bCancelReleases = false;
	// Puts game time at 10 before the stop, so with a timeout of 5 the wait ends at 10 + 5 = 15.
	Tree->Tick(10.0);
	Tree.TakeJournal();

	Tree->Stop();
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Cancel Root Shutdown")}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopping);
	// Refused because Root still owns its work: the instance stays initialized and the refusal
	// shows as the last error.
	Tree->Reset();
	EXPECT_EQ(Tree->GetLastError(), TEXT("Cannot reset during callbacks or while work is owned; stop and await cleanup first."));
	EXPECT_TRUE(Tree->IsInitialized());

	// Game time 14.5 and 14.75: still waiting; Cancel is not repeated.
	for (const double Step : {4.5, 0.25})
	{
		EXPECT_EQ(Tree->Tick(Step), EBtResult::Failure);
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopping) << Tree->GetGameTime();
	}
	EXPECT_TRUE(Tree.TakeJournal().IsEmpty());

	// Game time 15: five seconds after the cancellation started.
	Tree->Tick(0.25);
	// 10 + 4.5 + 0.25 + 0.25 is exactly 15, as these steps have exact binary forms, so comparing
	// doubles for equality holds. The fault at this point shows that the limit is inclusive: 5
	// seconds waited against a timeout of 5.
	EXPECT_EQ(Tree->GetGameTime(), 15.0);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Tree->GetLastError(), TimeoutError);
	EXPECT_TRUE(Tree->HasActiveWork()) << "the fault does not release the work";
	EXPECT_EQ(Tree.Phase(TEXT("Root")), EBtPhase::Stopping);
	EXPECT_TRUE(Tree.TakeJournal().IsEmpty());
	Tree->Reset();
	EXPECT_TRUE(Tree->IsInitialized()) << "Reset is refused while the cancellation awaits acknowledgement";
	EXPECT_EQ(Tree->GetLastError(), TEXT("Cannot reset during callbacks or while work is owned; stop and await cleanup first."));

	// The late acknowledgement is still applied, in the faulted state.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(Task->EnteredToken));
	EXPECT_EQ(Tree->Tick(0.25), EBtResult::Failure);
	// The Cancel from the earlier Stop is not repeated. The exit carries Faulted, although that
	// Cancel was given with Shutdown.
	EXPECT_EQ(Tree.TraceLines(), (FLines{TEXT("Acknowledged Root Running"), TEXT("Exit Root Failure Faulted")}));
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit Root Faulted")}));
	EXPECT_FALSE(Tree->HasActiveWork());

	Tree->Reset();
	EXPECT_FALSE(Tree->IsInitialized());
	EXPECT_TRUE(Tree->GetLastError().IsEmpty());
}

TEST(Cancellation, TimeoutThatIsNotAPositiveFiniteNumberAllowsNoWaiting)
{
	// A comparison with NaN is false and infinity is never reached, so a plain elapsed-time check
	// would wait forever on both. Here they act like 0 and -1: the fault comes in the tick that
	// cancels.
	for (const double Timeout : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
	{
		SCOPED_TRACE(Timeout);
		FTree Tree;
		Tree->CancellationTimeout = Timeout;
		ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
		UBtTestTask* Task = Tree.Task(TEXT("Root"));
		Task->bCancelReleases = false;
		Tree->Tick(0.1);
		Tree.TakeJournal();

		// The cancellation starts from a refused CanContinue instead of Stop, which shows that the
		// time limit covers this route as well.
		Task->bCanContinue = false;
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

		EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root"), TEXT("Cancel Root ContinuationFailed")}));
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
		EXPECT_EQ(Tree->GetLastError(), TimeoutError);
		EXPECT_TRUE(Tree->HasActiveWork());
	}
}

TEST(Cancellation, FinishedParentWaitingForItsChildIsTurnedIntoACancelledOneByStop)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("P"), {TaskNode(TEXT("A"))})));
	// P reports Success while A is still running, so A gets a Cancel and P has to stay in
	// Stopping, with its Success already stored, until A has exited.
	Tree.Control(TEXT("P"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0);
		return EBtResult::Success;
	};
	UBtTestTask* Child = Tree.Task(TEXT("P/0:A"));
	Child->bCancelReleases = false;

	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Enter P"), TEXT("CanEnter P/0:A"), TEXT("Enter P/0:A"), TEXT("Cancel P/0:A Cancelled")}));
	ASSERT_EQ(Tree.Phase(TEXT("P")), EBtPhase::Stopping);
	EXPECT_EQ(Tree->GetResult(0), EBtResult::Success);

	Tree->Stop();
	EXPECT_TRUE(Tree.TakeJournal().IsEmpty()) << "the child's Cancel is made only once";
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopping);

	ASSERT_TRUE(Tree->AcknowledgeCancellation(Child->EnteredToken));
	Tree->Tick(0.1);
	// Stop replaced the outcome on both levels: A exits with Shutdown though its Cancel said
	// Cancelled, and P loses its Success, receives a Cancel of its own and ends in Failure.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Acknowledged, EBtTraceKind::Cancel, EBtTraceKind::Exit}), (FLines{
		TEXT("Acknowledged P/0:A Running"),
		TEXT("Exit P/0:A Failure Shutdown"),
		TEXT("Cancel P Running Shutdown"),
		TEXT("Exit P Failure Shutdown"),
	}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	EXPECT_FALSE(Tree->HasActiveWork());
}

TEST(Cancellation, WaitingChildFaultsBeforeItsWaitingParentAndOnlyTheFirstFaultIsKept)
{
	FTree Tree;
	// A timeout of 0 lets the wait expire inside the Stop call itself, without a further tick.
	Tree->CancellationTimeout = 0.0;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	Tree.Task(TEXT("Root/0:A"))->bCancelReleases = false;
	Tree.Task(TEXT("Root/1:B"))->bCancelReleases = false;
	Tree->Tick(0.1);
	Tree.TakeJournal();

	Tree->Stop();

	EXPECT_EQ(Tree->GetLastError(), TEXT("Root/0:A: Cancellation timed out; owned work remains retained pending acknowledgement."));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Fault}).Num(), 1);
	// B is still cancelled: siblings do not wait for each other.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Cancel Root/0:A Shutdown"), TEXT("Cancel Root/1:B Shutdown")}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
}

TEST(Cancellation, EachStoppingOccurrenceExitsOnItsOwnAcknowledgementAfterAFault)
{
	FTree Tree;
	Tree->CancellationTimeout = 1.0;
	ASSERT_TRUE(Tree.Start(NestedConcurrentTree()));
	UBtTestTask* A1 = Tree.Task(TEXT("P/0:A/0:A1"));
	UBtTestTask* B = Tree.Task(TEXT("P/1:B"));
	A1->bCancelReleases = false;
	B->bCancelReleases = false;
	Tree->Tick(0.1);
	Tree.TakeJournal();
	Tree->Stop();
	// A and P get no Cancel yet, because each still has a child that has not exited.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Cancel P/0:A/0:A1 Shutdown"), TEXT("Cancel P/1:B Shutdown")}));

	// Both waits time out; only the first fault is kept, nothing is released, and the fault turns
	// the stop into a faulted one.
	Tree->Tick(2.0);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Tree->GetLastError(), TEXT("P/0:A/0:A1: Cancellation timed out; owned work remains retained pending acknowledgement."));
	for (const TCHAR* Path : {TEXT("P"), TEXT("P/0:A"), TEXT("P/0:A/0:A1"), TEXT("P/1:B")})
	{
		EXPECT_EQ(Tree.Phase(Path), EBtPhase::Stopping) << FString(Path);
	}

	// B's acknowledgement releases B only; P still waits for A's branch.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(B->EnteredToken));
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit P/1:B Faulted")}));
	EXPECT_EQ(Tree.Phase(TEXT("P")), EBtPhase::Stopping);
	EXPECT_TRUE(Tree->HasActiveWork());
	Tree->Tick(0.1);
	EXPECT_TRUE(Tree.TakeJournal().IsEmpty());

	// A1's releases the rest, children first.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(A1->EnteredToken));
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit P/0:A/0:A1 Faulted"), TEXT("Cancel P/0:A Faulted"), TEXT("Exit P/0:A Faulted"),
		TEXT("Cancel P Faulted"), TEXT("Exit P Faulted")}));
	EXPECT_FALSE(Tree->HasActiveWork());

	// A new initialization starts from nothing stopping: a stop releases everything at once.
	Tree->Reset();
	ASSERT_FALSE(Tree->IsInitialized());
	// Reset dropped the binding, so the tree is initialized again from the definition and context
	// the fixture still holds. The bCancelReleases flags cleared above do not carry over: both
	// tasks release on Cancel here.
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	ASSERT_TRUE(Tree->Start());
	Tree->Tick(0.1);
	Tree.TakeJournal();
	Tree->Stop();
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	EXPECT_FALSE(Tree->HasActiveWork());
	EXPECT_EQ(Tree.TakeJournal().Num(), 8) << "Cancel and Exit of A1, A, B and P";
}
