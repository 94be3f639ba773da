/*
 * Runs the concurrent controls ParallelAll, Services and MainWithCompanions over scripted tasks
 * and checks their result, the tick it comes in, the order of evaluation and the cleanup of
 * cancelled children. The outcome tables describe children as plans and hand them to one runner,
 * which sets each task's answer before a tick and compares the collected journal once the control
 * has finished. The other tests build a tree by hand; several of them withhold a task's release,
 * so that its ancestors stay Stopping until the test acknowledges the cancellation. Tasks can be
 * looked up once the tree has started, and an answer must be set before the tick that should see
 * it.
 */
#include "BtTestNodes.h"

#include "Controls/BtBuiltinControls.h"

using namespace BtTest;

namespace
{
	/** Stopping the tree must leave nothing owned; every test ends here. */
	void ExpectNothingOwnedAfterStop(FTree& Tree)
	{
		// Stop comes first because a finished root does not stop the instance: the tests still see
		// the Running state after the root has returned its result.
		Tree->Stop();
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped) << Tree->GetLastError();
		EXPECT_FALSE(Tree->HasActiveWork());
	}

	/** One child task of the control under test and how it behaves. */
	struct FChildPlan
	{
		// The label becomes part of the node path in the journal: child 1 labelled S under Root
		// reads "Root/1:S".
		const TCHAR* Label;
		/** The tick in which it finishes with Result (1: in its Enter); 0 runs until cancelled. */
		int32 FinishTick = 0;
		// Without meaning while FinishTick is 0, because ticks count from 1 and never match it.
		// Rows such as {"B", 0, Success, false} name Success just to reach bCanEnter.
		EBtResult Result = EBtResult::Success;
		bool bCanEnter = true;
	};

	// One row of an outcome table. ExpectedTick counts from 1 and has to stay within the runner's
	// limit of 5 ticks. Both line lists must be complete: an additional cancellation fails the
	// comparison, and a child missing from NeverEntered must have been entered exactly once.
	struct FOutcomeCase
	{
		const char* Name;
		TArray<FChildPlan> Children;
		int32 ExpectedTick;
		EBtResult Expected;
		/** The children cancelled when the control finished, as journal lines. */
		FLines Cancelled;
		/** Children never entered. */
		FLines NeverEntered;
	};

	/** Runs the control as the root over its planned tasks until it finishes (at most 5 ticks). */
	void RunOutcomeCase(EBtNodeKind Kind, const FOutcomeCase& Case)
	{
		// Adds the row's name to failure messages, since many rows share the expectations below.
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(Kind, FName(TEXT("Root")));
		// An empty plan leaves the root without children; ParallelAll's "no children" row is built
		// this way.
		for (const FChildPlan& Plan : Case.Children)
		{
			Root->AddChild(TaskNode(Plan.Label));
		}
		// A failed ASSERT returns from this helper alone, so the calling test goes on with its
		// next row.
		ASSERT_TRUE(Tree.Start(Root));
		TArray<UBtTestTask*> Tasks;
		for (int32 Child = 0; Child < Case.Children.Num(); ++Child)
		{
			// Node 0 is the root and the children are leaves, so child i is node i + 1: the second
			// child, index 1, is node 2.
			Tasks.Add(Cast<UBtTestTask>(Tree->GetNode(Child + 1)));
			ASSERT_NE(Tasks.Last(), nullptr);
			Tasks.Last()->bCanEnter = Case.Children[Child].bCanEnter;
		}

		FLines Journal;
		EBtResult Result = EBtResult::Running;
		int32 Tick = 0;
		// The limit turns a control that never finishes into a failed expectation instead of an
		// endless loop.
		while (Result == EBtResult::Running && Tick < 5)
		{
			++Tick;
			for (int32 Child = 0; Child < Tasks.Num(); ++Child)
			{
				const FChildPlan& Plan = Case.Children[Child];
				// A task is entered in tick 1 and ticked from then on, so the answer goes to
				// EnterResult first and to TickResult later. A plan {"A", 3, Failure} answers
				// Running in ticks 1 and 2 and Failure in tick 3.
				const EBtResult Answer = Plan.FinishTick == Tick ? Plan.Result : EBtResult::Running;
				(Tick == 1 ? Tasks[Child]->EnterResult : Tasks[Child]->TickResult) = Answer;
			}
			Result = Tree->Tick(0.1);
			// TakeJournal hands out the lines written since the previous call, so they are
			// gathered here for checks over the whole run.
			Journal.Append(Tree.TakeJournal());
		}

		EXPECT_EQ(Tick, Case.ExpectedTick);
		EXPECT_EQ(Result, Case.Expected);
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
		// Children that ended by themselves have no Cancel line, so this list names exactly those
		// still running when the control finished.
		EXPECT_EQ(Starting(Journal, TEXT("Cancel ")), Case.Cancelled);
		for (int32 Child = 0; Child < Tasks.Num(); ++Child)
		{
			const FString Entered = TEXT("Enter ") + PathOf(Tree.Instance.Get(), Child + 1);
			// Counts entries by prefix, so a second activation of the same child would show up as
			// 2.
			const int32 Entries = Starting(Journal, *Entered).Num();
			const bool bNeverEntered = Case.NeverEntered.Contains(PathOf(Tree.Instance.Get(), Child + 1));
			// No child is ever restarted within one activation of these controls.
			EXPECT_EQ(Entries, bNeverEntered ? 0 : 1) << Entered;
		}
		ExpectNothingOwnedAfterStop(Tree);
	}

	constexpr EBtResult Success = EBtResult::Success;
	constexpr EBtResult Failure = EBtResult::Failure;
}

// An empty child list is refused at compile time with the label in front of the message, whereas
// ParallelAll accepts one and succeeds. The same definition object is then compiled with a single
// child, which shows that a failed compile does not spoil the next one.
TEST(ConcurrentControls, ServicesAndMainWithCompanionsRefuseADeclarationWithoutAMainChild)
{
	for (const EBtNodeKind Kind : {EBtNodeKind::Services, EBtNodeKind::MainWithCompanions})
	{
		SCOPED_TRACE(static_cast<int32>(Kind));
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		EXPECT_FALSE(Definition->Compile(CollectionNode(Kind, TEXT("Root"), {})));
		EXPECT_EQ(Definition->GetLastError(), TEXT("Root: Control requires 1..4096 children."));
		EXPECT_TRUE(Definition->Compile(CollectionNode(Kind, TEXT("Root"), {TaskNode(TEXT("Main"))}))) << Definition->GetLastError();
	}
}

// Children are evaluated in declaration order, which decides who is entered and who is cancelled.
// If A fails in its Enter, the pass ends before B is entered. If B is refused at entry, A has
// already been entered and must be cancelled, and the refusal counts as a failure in tick 1.
TEST(ConcurrentControls, ParallelAllSucceedsOnceEveryChildSucceededAndFailsAtTheFirstFailure)
{
	const FOutcomeCase Cases[] = {
		{"no children", {}, 1, Success, {}, {}},
		{"A succeeds in tick 1, B in tick 3", {{TEXT("A"), 1, Success}, {TEXT("B"), 3, Success}}, 3, Success, {}, {}},
		{"B fails in tick 2 while A runs", {{TEXT("A")}, {TEXT("B"), 2, Failure}}, 2, Failure, {TEXT("Cancel Root/0:A Cancelled")}, {}},
		{"A fails after B succeeded", {{TEXT("A"), 3, Failure}, {TEXT("B"), 1, Success}}, 3, Failure, {}, {}},
		{"A fails in its Enter: B is never entered", {{TEXT("A"), 1, Failure}, {TEXT("B")}}, 1, Failure, {}, {TEXT("Root/1:B")}},
		{"B refused at entry", {{TEXT("A")}, {TEXT("B"), 0, Success, false}}, 1, Failure, {TEXT("Cancel Root/0:A Cancelled")}, {TEXT("Root/1:B")}},
	};
	for (const FOutcomeCase& Case : Cases)
	{
		RunOutcomeCase(EBtNodeKind::ParallelAll, Case);
	}
}

// The result comes from child 0 alone. In the second row S fails in tick 1, yet the control runs
// on until Main succeeds in tick 3, and no cancellation is expected because S had already ended.
TEST(ConcurrentControls, ServicesEndWithTheMainChildWhateverTheServicesDo)
{
	const FOutcomeCase Cases[] = {
		{"main alone", {{TEXT("Main"), 1, Success}}, 1, Success, {}, {}},
		{"a service failing at once does not matter", {{TEXT("Main"), 3, Success}, {TEXT("S"), 1, Failure}}, 3, Success, {}, {}},
		{"a service that succeeded is not restarted", {{TEXT("Main"), 3, Failure}, {TEXT("S"), 1, Success}}, 3, Failure, {}, {}},
		{"the main child succeeds: the running service is cancelled", {{TEXT("Main"), 2, Success}, {TEXT("S")}}, 2, Success, {TEXT("Cancel Root/1:S Cancelled")}, {}},
		{"the main child fails: the running service is cancelled", {{TEXT("Main"), 2, Failure}, {TEXT("S")}}, 2, Failure, {TEXT("Cancel Root/1:S Cancelled")}, {}},
		// Services are evaluated first, so they are entered even when the main child is refused.
		{"the main child is refused at entry", {{TEXT("Main"), 0, Success, false}, {TEXT("S")}}, 1, Failure, {TEXT("Cancel Root/1:S Cancelled")}, {TEXT("Root/0:Main")}},
	};
	for (const FOutcomeCase& Case : Cases)
	{
		RunOutcomeCase(EBtNodeKind::Services, Case);
	}
}

// The main child is evaluated before its companions, the reverse of Services. If it finishes in
// tick 1, no companion has started and none is entered. If it succeeds in tick 2 beside a started
// companion that fails in the same tick, the companion is still evaluated and turns the result
// into Failure.
TEST(ConcurrentControls, CompanionsMayOnlyFailTheMainChild)
{
	const FOutcomeCase Cases[] = {
		{"main alone", {{TEXT("Main"), 2, Failure}}, 2, Failure, {}, {}},
		{"a companion fails while the main child runs", {{TEXT("Main")}, {TEXT("C"), 2, Failure}}, 2, Failure, {TEXT("Cancel Root/0:Main Cancelled")}, {}},
		{"a companion is refused at entry", {{TEXT("Main")}, {TEXT("C"), 0, Success, false}}, 1, Failure, {TEXT("Cancel Root/0:Main Cancelled")}, {TEXT("Root/1:C")}},
		{"a companion that succeeded leaves the result to the main child", {{TEXT("Main"), 3, Success}, {TEXT("C"), 1, Success}}, 3, Success, {}, {}},
		{"the main child fails: the companion is cancelled", {{TEXT("Main"), 2, Failure}, {TEXT("C")}}, 2, Failure, {TEXT("Cancel Root/1:C Cancelled")}, {}},
		{"the main child succeeds: the companion is cancelled", {{TEXT("Main"), 2, Success}, {TEXT("C")}}, 2, Success, {TEXT("Cancel Root/1:C Cancelled")}, {}},
		// A started companion is still evaluated in the pass in which the main child finishes.
		{"a companion fails in the pass the main child succeeds", {{TEXT("Main"), 2, Success}, {TEXT("C"), 2, Failure}}, 2, Failure, {}, {}},
		{"the main child succeeds in its Enter: no companion is entered", {{TEXT("Main"), 1, Success}, {TEXT("C")}, {TEXT("D")}}, 1, Success, {}, {TEXT("Root/1:C"), TEXT("Root/2:D")}},
	};
	for (const FOutcomeCase& Case : Cases)
	{
		RunOutcomeCase(EBtNodeKind::MainWithCompanions, Case);
	}
}

TEST(ConcurrentControls, ServicesRunBeforeTheMainChildInEveryPass)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(CollectionNode(EBtNodeKind::Services, TEXT("Root"), {TaskNode(TEXT("Main")), TaskNode(TEXT("S1")), TaskNode(TEXT("S2"))})));

	// The first tick shows the order of entry, the second the order among children that already
	// run. The path index is the declared position and not the running order, so Root/0:Main comes
	// last in both.
	Tree->Tick(0.1);
	EXPECT_EQ(Starting(Tree.TakeJournal(), TEXT("Enter ")), (FLines{TEXT("Enter Root/1:S1"), TEXT("Enter Root/2:S2"), TEXT("Enter Root/0:Main")}));
	Tree->Tick(0.1);
	EXPECT_EQ(Starting(Tree.TakeJournal(), TEXT("Tick ")), (FLines{TEXT("Tick Root/1:S1"), TEXT("Tick Root/2:S2"), TEXT("Tick Root/0:Main")}));
	ExpectNothingOwnedAfterStop(Tree);
}

TEST(ConcurrentControls, FinishingCancelsEveryRunningSiblingBranchIncludingProtectedOnes)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(CollectionNode(EBtNodeKind::ParallelAll, TEXT("Root"), {
		ControlNode(UBtControl_Sequence::StaticClass(), TEXT("S"), {TaskNode(TEXT("A1"))}),
		TaskNode(TEXT("B"))->Uninterruptible(TEXT("busy")),
		TaskNode(TEXT("C")),
	})));
	// TickResult has no effect in the first tick, which enters the tasks, so all three branches
	// are running when C fails in the second.
	Tree.Task(TEXT("Root/2:C"))->TickResult = EBtResult::Failure;
	Tree->Tick(0.1);

	// Protection restrains only voluntary preemption, not a parent that finishes.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	// C exits by its own failure and gets no Cancel line. The siblings follow in child order, each
	// from the inside out: A1 is cancelled and exits before S. The root exits last. A cancelled
	// node also ends with Failure, and the reason behind it, Cancelled or Failed, tells the two
	// apart.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Cancel, EBtTraceKind::Exit}), (FLines{
		TEXT("Exit Root/2:C Failure Failed"),
		TEXT("Cancel Root/0:S/0:A1 Running Cancelled"),
		TEXT("Exit Root/0:S/0:A1 Failure Cancelled"),
		TEXT("Cancel Root/0:S Running Cancelled"),
		TEXT("Exit Root/0:S Failure Cancelled"),
		TEXT("Cancel Root/1:B Running Cancelled"),
		TEXT("Exit Root/1:B Failure Cancelled"),
		TEXT("Exit Root Failure Failed"),
	}));
	ExpectNothingOwnedAfterStop(Tree);
}

TEST(ConcurrentControls, AChildThatFailedButStillCleansUpFailsTheControlBeforeItExits)
{
	// The failing child is Inner: a ParallelAll whose Y fails while X's cancellation awaits an
	// acknowledgement, so Inner stays Stopping with Failure. B runs beside it.
	struct FCase
	{
		const char* Name;
		EBtNodeKind Kind;
		// Inner's index under the root: with MainWithCompanions, 0 makes it the main child and 1 a
		// companion.
		int32 InnerPosition;
		/** The tick in which the control finishes; 0 when it waits for Inner's exit. */
		int32 FinishTick;
	};
	// Tick 1 enters the tasks and in tick 2 Y fails, leaving Inner in Stopping. A control that
	// looks at Inner in that same pass finishes in tick 2, one that notices in the following pass
	// in tick 3. Services does not react to the stored failure and is still Running after tick 3,
	// hence 0.
	const FCase Cases[] = {
		{"ParallelAll notices in its next pass", EBtNodeKind::ParallelAll, 0, 3},
		{"a failed main child ends its companions in the same pass", EBtNodeKind::MainWithCompanions, 0, 2},
		{"a failed companion is noticed in the next pass", EBtNodeKind::MainWithCompanions, 1, 3},
		{"Services waits for its main child's result", EBtNodeKind::Services, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Inner = CollectionNode(EBtNodeKind::ParallelAll, TEXT("Inner"), {TaskNode(TEXT("X")), TaskNode(TEXT("Y"))});
		UBtNodeDefinition* B = TaskNode(TEXT("B"));
		FTree Tree;
		ASSERT_TRUE(Tree.Start(Case.InnerPosition == 0 ? CollectionNode(Case.Kind, TEXT("Root"), {Inner, B}) : CollectionNode(Case.Kind, TEXT("Root"), {B, Inner})));
		const FString InnerPath = FString::Printf(TEXT("Root/%d:Inner"), Case.InnerPosition);
		UBtTestTask* X = Tree.Task(*(InnerPath + TEXT("/0:X")));
		// X does not release when cancelled, so Inner cannot exit before the acknowledgement
		// below.
		X->bCancelReleases = false;
		Tree.Task(*(InnerPath + TEXT("/1:Y")))->TickResult = EBtResult::Failure;

		int32 FinishTick = 0;
		for (int32 Tick = 1; Tick <= 3; ++Tick)
		{
			Tree->Tick(0.1);
			// The phase is asked instead of the result of Tick, because a control that has decided
			// but waits for a child is Stopping while Tick still returns Running. The test on 0
			// keeps the first such tick.
			if (FinishTick == 0 && Tree->GetPhase(0) != EBtPhase::Running)
			{
				FinishTick = Tick;
			}
		}
		EXPECT_EQ(FinishTick, Case.FinishTick);
		EXPECT_EQ(Tree.Phase(*InnerPath), EBtPhase::Stopping);
		EXPECT_TRUE(Tree->HasActiveWork());

		ASSERT_TRUE(Tree->AcknowledgeCancellation(X->EnteredToken));
		// One tick carries the release from X through Inner up to the root. Services gets its main
		// child's result at this point and ends with the same Failure as the others.
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
		EXPECT_EQ(Tree.Phase(*InnerPath), EBtPhase::Complete);
		ExpectNothingOwnedAfterStop(Tree);
	}
}

TEST(ConcurrentControls, AChildWhoseContinuationFailsCountsAsFailed)
{
	// FailingPosition picks the child whose bCanContinue is turned off. bReleases says whether it
	// lets go at once when it is cancelled; if not, it stays Stopping until it is acknowledged.
	struct FCase
	{
		const char* Name;
		EBtNodeKind Kind;
		int32 FailingPosition;
		bool bReleases;
		/** The control after the tick of the continuation failure. */
		EBtPhase Phase;
		EBtResult Result;
	};
	// A control that counts the child as failed has the result Failure at once, even while its
	// phase is still Stopping. In the last row the failing child is a service, so the control
	// stays Running in both phase and result.
	const FCase Cases[] = {
		{"ParallelAll, released at once", EBtNodeKind::ParallelAll, 1, true, EBtPhase::Complete, EBtResult::Failure},
		{"ParallelAll, awaiting acknowledgement", EBtNodeKind::ParallelAll, 1, false, EBtPhase::Stopping, EBtResult::Failure},
		{"main child, awaiting acknowledgement", EBtNodeKind::MainWithCompanions, 0, false, EBtPhase::Stopping, EBtResult::Failure},
		{"companion, awaiting acknowledgement", EBtNodeKind::MainWithCompanions, 1, false, EBtPhase::Stopping, EBtResult::Failure},
		{"main child of Services, released at once", EBtNodeKind::Services, 0, true, EBtPhase::Complete, EBtResult::Failure},
		{"a service does not matter", EBtNodeKind::Services, 1, false, EBtPhase::Running, EBtResult::Running},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(CollectionNode(Case.Kind, TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
		UBtTestTask* Failing = Cast<UBtTestTask>(Tree->GetNode(Case.FailingPosition + 1));
		Failing->bCancelReleases = Case.bReleases;
		Tree->Tick(0.1);

		// Turned off after the tick that entered the child, because continuation is asked of a
		// child that already runs.
		Failing->bCanContinue = false;
		Tree->Tick(0.1);
		EXPECT_EQ(Tree->GetPhase(0), Case.Phase);
		EXPECT_EQ(Tree->GetResult(0), Case.Result);
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();

		if (!Case.bReleases)
		{
			EXPECT_EQ(Tree->GetPhase(Case.FailingPosition + 1), EBtPhase::Stopping);
			ASSERT_TRUE(Tree->AcknowledgeCancellation(Failing->EnteredToken));
			Tree->Tick(0.1);
			// Just the child is checked here, since the control's own outcome differs by row:
			// Services runs on after its service has completed.
			EXPECT_EQ(Tree->GetPhase(Case.FailingPosition + 1), EBtPhase::Complete);
		}
		ExpectNothingOwnedAfterStop(Tree);
	}
}

TEST(ConcurrentControls, AFinishedControlKeepsItsResultWhileACancelledChildCleansUp)
{
	for (const EBtNodeKind Kind : {EBtNodeKind::Services, EBtNodeKind::MainWithCompanions})
	{
		SCOPED_TRACE(static_cast<int32>(Kind));
		FTree Tree;
		ASSERT_TRUE(Tree.Start(CollectionNode(Kind, TEXT("Root"), {TaskNode(TEXT("Main")), TaskNode(TEXT("Side"))})));
		UBtTestTask* Side = Tree.Task(TEXT("Root/1:Side"));
		// Keeps Side in Stopping after its cancellation, which in turn holds the control.
		Side->bCancelReleases = false;
		Tree.Task(TEXT("Root/0:Main"))->TickResult = EBtResult::Success;
		Tree->Tick(0.1);
		Tree.TakeJournal();

		// The main child succeeds; the running side child is cancelled and holds the control.
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
		EXPECT_EQ(Starting(Tree.TakeJournal(), TEXT("Cancel ")), (FLines{TEXT("Cancel Root/1:Side Cancelled")}));
		// Another tick without an acknowledgement changes nothing: the control neither gives up
		// waiting nor starts over.
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
		EXPECT_EQ(Tree->GetPhase(0), EBtPhase::Stopping);

		ASSERT_TRUE(Tree->AcknowledgeCancellation(Side->EnteredToken));
		// The Success decided two ticks earlier is returned now. Side's own exit as Failure does
		// not replace it.
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success);
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Exit}), (FLines{TEXT("Exit Root/1:Side Failure Cancelled"), TEXT("Exit Root Success")}));
		ExpectNothingOwnedAfterStop(Tree);
	}
}

TEST(ConcurrentControls, CompanionsStartOnlyBesideARunningMainChild)
{
	// The main child is a Services that succeeds at once but whose service needs an
	// acknowledgement: it stays Stopping, so it no longer runs, and the companion must wait.
	FTree Tree;
	ASSERT_TRUE(Tree.Start(CollectionNode(EBtNodeKind::MainWithCompanions, TEXT("Root"), {
		CollectionNode(EBtNodeKind::Services, TEXT("Main"), {TaskNode(TEXT("M")), TaskNode(TEXT("S"))}),
		TaskNode(TEXT("C")),
	})));
	// M succeeds in the first tick, after S has been entered, because services are evaluated
	// first. S then has to be cancelled and does not release.
	Tree.Task(TEXT("Root/0:Main/0:M"))->EnterResult = EBtResult::Success;
	UBtTestTask* Service = Tree.Task(TEXT("Root/0:Main/1:S"));
	Service->bCancelReleases = false;

	FLines Journal;
	// Two ticks, so that the companion has a chance to start both in the pass in which the main
	// child finishes and in the next one.
	for (int32 Tick = 0; Tick < 2; ++Tick)
	{
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
		Journal.Append(Tree.TakeJournal());
	}
	ASSERT_TRUE(Tree->AcknowledgeCancellation(Service->EnteredToken));
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success);
	Journal.Append(Tree.TakeJournal());
	EXPECT_EQ(Starting(Journal, TEXT("Enter ")), (FLines{TEXT("Enter Root/0:Main/1:S"), TEXT("Enter Root/0:Main/0:M")}));
	// Inactive means that C was never entered; a child that had run and ended would be Complete.
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:C")), EBtPhase::Inactive);
	ExpectNothingOwnedAfterStop(Tree);
}

TEST(ConcurrentControls, PreemptingAConcurrentControlWaitsUntilEveryChildHasReleased)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtControl_Selector::StaticClass(), TEXT("Root"), {
		TaskNode(TEXT("A")),
		CollectionNode(EBtNodeKind::ParallelAll, TEXT("P"), {TaskNode(TEXT("X")), TaskNode(TEXT("Y"))}),
	})));
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	UBtTestTask* X = Tree.Task(TEXT("Root/1:P/0:X"));
	// Refusing A makes the selector fall through to P, so X and Y are running when A becomes
	// available.
	A->bCanEnter = false;
	X->bCancelReleases = false;
	Tree->Tick(0.1);
	Tree.TakeJournal();

	// Both children are cancelled at once; Y releases, X holds the parallel control.
	A->bCanEnter = true;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// The prefix "C" keeps the CanContinue, CanEnter and Cancel lines and drops the rest, so an
	// exit of Y would not appear here. The running branch is asked whether it continues before A
	// is asked for entry, and the cancellations come last.
	EXPECT_EQ(Starting(Tree.TakeJournal(), TEXT("C")), (FLines{
		TEXT("CanContinue Root/1:P/0:X"),
		TEXT("CanContinue Root/1:P/1:Y"),
		TEXT("CanEnter Root/0:A"),
		TEXT("Cancel Root/1:P/0:X Cancelled"),
		TEXT("Cancel Root/1:P/1:Y Cancelled"),
	}));
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// An empty journal also shows that A is not asked for entry again while P is cleaning up.
	EXPECT_EQ(Tree.TakeJournal(), FLines()) << "the selector waits for the parallel control's cleanup";
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:P")), EBtPhase::Stopping);

	ASSERT_TRUE(Tree->AcknowledgeCancellation(X->EnteredToken));
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// A is asked again after X has exited, since its earlier answer is a tick old, and it is
	// entered in the same tick.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit Root/1:P/0:X Cancelled"), TEXT("CanEnter Root/0:A"), TEXT("Enter Root/0:A")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:P")), EBtPhase::Complete);
	ExpectNothingOwnedAfterStop(Tree);
}
