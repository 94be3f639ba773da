/*
 * Checks how a running tree takes what reaches it from outside its own traversal: completions,
 * cancellation acknowledgements and events. An accepted call goes into a queue that a later tick
 * delivers after its continuation checks, so an answer can be refused twice, when it is made and
 * again at delivery if its occurrence was cancelled in between. Most tests start a tree, tick once
 * so that the tasks are entered and have a token, make the calls, tick again and compare the trace
 * and the journal. TakeJournal is called before the step under test so that earlier entries do not
 * mix with its own.
 */
#include "BtTestNodes.h"

#include <functional>
#include <limits>

using namespace BtTest;

namespace
{
	// The root is occurrence 0 and the children follow in label order from 1, so {A, B} gives the
	// paths Root/0:A and Root/1:B for occurrences 1 and 2.
	UBtNodeDefinition* ConcurrentOver(std::initializer_list<const TCHAR*> Labels)
	{
		UBtNodeDefinition* Root = UBtNodeDefinition::MakeNode(UBtTestConcurrentControl::StaticClass(), FName(TEXT("Root")));
		for (const TCHAR* Label : Labels)
		{
			Root->AddChild(TaskNode(Label));
		}
		return Root;
	}
}

TEST(Callbacks, StaleForeignDuplicateEarlyAndLateAnswersAreRefusedWithoutFault)
{
	struct FCase
	{
		const char* Name;
		/** Runs on a started tree whose root task A has been entered; returns the refused call's answer. */
		std::function<bool(FTree&, UBtTestTask&)> Refused;
		/** The path the rejection is filed under ("" for an out-of-range occurrence). */
		const TCHAR* RejectedPath;
	};
	const FCase Cases[] = {
		{"CompletionWithRunning", [](FTree& Tree, UBtTestTask& A) { return Tree->Complete(A.EnteredToken, EBtResult::Running); }, TEXT("Root")},
		{"DuplicateCompletion",
			[](FTree& Tree, UBtTestTask& A) {
				// The first answer has to be accepted, otherwise the second would not be refused
				// for being a duplicate. It is still waiting in the queue when the second one
				// arrives.
				EXPECT_TRUE(Tree->Complete(A.EnteredToken, EBtResult::Success));
				return Tree->Complete(A.EnteredToken, EBtResult::Failure);
			},
			TEXT("Root")},
		{"AcknowledgementOfARunningOccurrence", [](FTree& Tree, UBtTestTask& A) { return Tree->AcknowledgeCancellation(A.EnteredToken); }, TEXT("Root")},
		{"DefaultToken", [](FTree& Tree, UBtTestTask&) { return Tree->Complete(FBtActivationToken(), EBtResult::Success); }, TEXT("")},
		{"OccurrenceOutOfRange",
			[](FTree& Tree, UBtTestTask& A) {
				FBtActivationToken Token = A.EnteredToken;
				// The tree has a single occurrence, number 0. There is no node to file occurrence
				// 7 under, hence the empty path.
				Token.Occurrence = 7;
				return Tree->Complete(Token, EBtResult::Success);
			},
			TEXT("")},
		{"ForeignInstance",
			[](FTree& Tree, UBtTestTask& A) {
				FTree Other;
				EXPECT_TRUE(Other.Start(TaskNode(TEXT("Root"))));
				Other->Tick(0.1);
				// Same occurrence, and the activation number this instance uses: only the identifier differs.
				FBtActivationToken Token = Other->GetActivationToken(0);
				Token.Activation = A.EnteredToken.Activation;
				return Tree->Complete(Token, EBtResult::Success);
			},
			TEXT("Root")},
		{"AfterExit",
			[](FTree& Tree, UBtTestTask& A) {
				// The failed continuation check cancels the task, which releases at once and exits
				// in the same tick. The token then names an activation that is over.
				A.bCanContinue = false;
				Tree->Tick(0.1);
				return Tree->Complete(A.EnteredToken, EBtResult::Success);
			},
			TEXT("Root")},
		{"AcknowledgementAfterReleasingCancel",
			[](FTree& Tree, UBtTestTask& A) {
				// The task lets go in Cancel itself, so after Stop there is nothing left to
				// acknowledge.
				Tree->Stop();
				return Tree->AcknowledgeCancellation(A.EnteredToken);
			},
			TEXT("Root")},
		{"AcrossResetAndInitialize",
			[](FTree& Tree, UBtTestTask& A) {
				// Copied before the Reset, because A is a node of the tree that Reset takes down
				// and must not be read after it.
				const FBtActivationToken Old = A.EnteredToken;
				Tree->Stop();
				Tree->Reset();
				EXPECT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
				EXPECT_TRUE(Tree->Start());
				Tree->Tick(0.1);
				// Even with the new activation number, the old instance identifier is refused.
				FBtActivationToken Forged = Old;
				// Old instance identifier, current activation number: if the activation alone were
				// compared, this token would be accepted.
				Forged.Activation = Tree->GetActivationToken(0).Activation;
				EXPECT_FALSE(Tree->Complete(Old, EBtResult::Success));
				return Tree->Complete(Forged, EBtResult::Success);
			},
			TEXT("Root")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
		Tree->Tick(0.1);
		UBtTestTask& A = *Tree.Task(TEXT("Root"));

		EXPECT_FALSE(Case.Refused(Tree, A));

		const TArray<FBtTraceEvent> Trace = Tree->GetTraceEvents();
		ASSERT_GE(Trace.Num(), 1);
		// The refusal is recorded by the call itself, without a further tick, so it has to be the
		// newest trace entry.
		EXPECT_EQ(Trace.Last().Kind, EBtTraceKind::RejectedCallback);
		// The record holds Running whatever was offered; the duplicate, for example, tried to
		// deliver Failure.
		EXPECT_EQ(Trace.Last().Result, EBtResult::Running);
		EXPECT_EQ(PathOf(Tree.Instance.Get(), Trace.Last().Token.Occurrence), Case.RejectedPath);
		// The state differs between the cases, since some of them stop the tree, so the test rules
		// out just the fault.
		EXPECT_NE(Tree->GetState(), EBtInstanceState::Faulted);
		EXPECT_TRUE(Tree->GetLastError().IsEmpty());
	}
}

TEST(Callbacks, CompletionQueuedBeforeACancellationIsRefusedAtDelivery)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	Tree->Tick(0.1);
	UBtTestTask* Task = Tree.Task(TEXT("Root"));
	// Accepted here because the task is still active at the time of the call; whether it counts is
	// decided when the queue is delivered.
	ASSERT_TRUE(Tree->Complete(Task->EnteredToken, EBtResult::Success));
	Tree.TakeJournal();

	// The continuation check cancels the task before the queue is delivered.
	Task->bCanContinue = false;
	// Failure although Success was queued: the cancellation comes first and decides the result.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	// The rejection stands before the Cancel line: the queued answer is refused before the node's
	// Cancel is called. The node never hears of it, which is why the journal below has no line for
	// it.
	EXPECT_EQ(Tree.TraceLines(), (FLines{
		TEXT("CanContinue Root Failure"),
		TEXT("RejectedCallback Root Running"),
		TEXT("Cancel Root Running ContinuationFailed"),
		TEXT("Exit Root Failure ContinuationFailed"),
	}));
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root"), TEXT("Cancel Root ContinuationFailed"), TEXT("Exit Root ContinuationFailed")}));
}

TEST(Callbacks, ACompletionRefusedAfterTheOccurrenceFinishedDoesNotBlockItsLaterAcknowledgement)
{
	// Root completes itself in Enter, then finishes on its own while its child still stops.
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("T"))})));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	UBtTestTask* Child = Tree.Task(TEXT("Root/0:T"));
	// With neither node releasing in Cancel, both the child and the root need an acknowledgement
	// of their own, which keeps the root alive long enough to receive one.
	Root->bCancelReleases = false;
	Child->bCancelReleases = false;
	FBtActivationToken RootToken;
	Root->OnEnter = [&RootToken](UBtTestControl& Self) {
		RootToken = Self.GetActivationToken();
		// The occurrence is already active inside Enter, so its own completion is accepted and
		// waits in the queue.
		EXPECT_TRUE(Self.Complete(RootToken, EBtResult::Success));
		return EBtResult::Running;
	};
	Root->OnEvaluateChildren = [](UBtTestControl& Self, bool bAllowWork) {
		// T has to be started before Failure is returned. A root without a running child would
		// finish at once instead of waiting in Stopping.
		Self.EvaluateChild(0, bAllowWork);
		return EBtResult::Failure;
	};
	Tree->Tick(0.1);
	ASSERT_EQ(Tree.Phase(TEXT("Root")), EBtPhase::Stopping);

	// The stop turns Root into a cancelled occurrence; its own completion is refused at delivery.
	Tree->Stop();
	// The child goes first: the root is cancelled once nothing below it is running any more, as
	// the order of the trace lines shows.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(Child->EnteredToken));
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RejectedCallback, EBtTraceKind::Acknowledged, EBtTraceKind::Cancel}), (FLines{
		TEXT("RejectedCallback Root Running"),
		TEXT("Acknowledged Root/0:T Running"),
		TEXT("Cancel Root Running Shutdown"),
	}));

	// An activation may have one answer pending. If the refused completion still held that place,
	// this call would fail and the root could never exit.
	EXPECT_TRUE(Tree->AcknowledgeCancellation(RootToken)) << "the refused completion no longer counts as pending";
	Tree->Tick(0.1);
	EXPECT_FALSE(Tree->HasActiveWork());
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
}

TEST(Callbacks, AnAcknowledgementQueuedByCancelBeforeTheBatchIsDeliveredStaysTheOnlyPendingAnswer)
{
	// The root's completion waits in the queue; the next tick cancels the root before delivering
	// it, and Cancel queues its own acknowledgement. Refusing the stale completion must not free
	// the activation for a second acknowledgement.
	UClass* const PassingGuard = MakeGuardClass(TEXT("CallbacksPassingGuard"));
	struct FCase
	{
		const char* Name;
		/** Makes the next tick cancel the root before the batch; returns that tick's elapsed time. */
		std::function<double(FTree&)> BreakNextTick;
		const TCHAR* ExitLine;
	};
	// A real object, held for the whole test, so that the owner is lost just in the case that
	// clears it.
	const TStrongObjectPtr<UBtContext> Owner(NewObject<UBtContext>());
	const FCase Cases[] = {
		{"NotANumberTick", [](FTree&) { return std::numeric_limits<double>::quiet_NaN(); }, TEXT("Exit Root Failure Faulted")},
		{"BudgetSpentInTheContinuationCheck",
			[](FTree& Tree) {
				// CanContinue takes the only unit, the guard finds none.
				Tree->MaxWorkPerTick = 1;
				return 0.1;
			},
			TEXT("Exit Root Failure Faulted")},
		{"OwnerLost",
			[](FTree& Tree) {
				// The object itself lives on; clearing the reference in the context is enough for
				// the next tick to treat the owner as gone.
				Tree.Context->Owner = nullptr;
				return 0.1;
			},
			TEXT("Exit Root Failure OwnerInvalidated")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		Tree.Context->Owner = Owner.Get();
		ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))->Guard(PassingGuard)));
		Tree->Tick(0.1);
		UBtTestTask& Root = *Tree.Task(TEXT("Root"));
		// Without this the task would exit during the cancelling tick and the acknowledgement
		// would have nothing left to answer.
		Root.bCancelReleases = false;
		bool bAcknowledgedFromCancel = false;
		// Queued from inside Cancel, at a moment when the older completion of the same activation
		// is being thrown out.
		Root.OnCancel = [&bAcknowledgedFromCancel](UBtTestTask& Self) { bAcknowledgedFromCancel = Self.AcknowledgeCancellation(Self.EnteredToken); };
		ASSERT_TRUE(Tree->Complete(Root.EnteredToken, EBtResult::Success));

		// The argument is evaluated first, so the case has changed the tree by the time Tick
		// begins.
		Tree->Tick(Case.BreakNextTick(Tree));
		ASSERT_TRUE(bAcknowledgedFromCancel);
		// The completion is refused in this tick, but there is no Acknowledged line yet: an answer
		// queued during a tick waits for the next one.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RejectedCallback, EBtTraceKind::Acknowledged}), (FLines{TEXT("RejectedCallback Root Running")}));
		EXPECT_FALSE(Tree->AcknowledgeCancellation(Root.EnteredToken)) << "the acknowledgement from Cancel is still pending";

		Tree.TakeJournal();
		Tree->Tick(0.1);
		// In the budget case MaxWorkPerTick is still 1 here, yet the acknowledgement is delivered
		// and the task exits. Cleaning up must not depend on the budget that caused the fault.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Acknowledged, EBtTraceKind::Exit}), (FLines{TEXT("Acknowledged Root Running"), Case.ExitLine}));
		EXPECT_EQ(Tree.TakeJournal().Num(), 1) << "one Exit";
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}

TEST(Callbacks, AcknowledgementIsAcceptedOnceForADeliveredCancellation)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	UBtTestTask* Task = Tree.Task(TEXT("Root"));
	// Keeps the occurrence alive after Stop, waiting for the acknowledgement.
	Task->bCancelReleases = false;
	Tree->Tick(0.1);
	Tree->Stop();
	Tree.TakeJournal();

	EXPECT_TRUE(Tree->AcknowledgeCancellation(Task->EnteredToken));
	EXPECT_FALSE(Tree->AcknowledgeCancellation(Task->EnteredToken)) << "one pending answer per activation";
	// Refused for two reasons at once, the cancellation and the answer already pending. Neither
	// refused call may disturb the accepted one, which the next tick delivers.
	EXPECT_FALSE(Tree->Complete(Task->EnteredToken, EBtResult::Success)) << "a cancelled occurrence takes no completion";

	Tree->Tick(0.1);
	// There is no Cancel line, because Stop was called between ticks and cancelled the task right
	// away. This tick just delivers the answer and exits.
	EXPECT_EQ(Tree.TraceLines(), (FLines{TEXT("Acknowledged Root Running"), TEXT("Exit Root Failure Shutdown")}));
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit Root Shutdown")}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
}

TEST(Callbacks, EventsAreBroadcastInPreOrderInTheNextTickBeforeStatusAndEvaluation)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ConcurrentOver({TEXT("A"), TEXT("B")})));
	const FBtEvent Event = TagEvent(TEXT("Exec.Ping"));
	bool bSentFromEnter = false;
	// A is being entered by the evaluation of the first tick, where sending is allowed. The lambda
	// refers to Event and the flag by reference, so both have to outlive the ticks.
	Tree.Task(TEXT("Root/0:A"))->OnEnter = [&](UBtTestTask& Self) { bSentFromEnter = Self.GetOwningInstance()->SendEvent(Event); };

	Tree->Tick(0.1);
	EXPECT_TRUE(bSentFromEnter);
	// The entry is filed under A, the node that was running when the event was sent. An event sent
	// between ticks has no such node and gets an empty path.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::EventQueued, EBtTraceKind::EventDelivered}), (FLines{TEXT("EventQueued Root/0:A Running: Exec.Ping")}))
		<< "an event sent during a tick waits for the next one";
	Tree.TakeJournal();

	Tree->Tick(0.1);
	// All continuation checks come before the first delivery, so a node that may not continue is
	// gone before it could hear the event. The sender A receives its own event like the others.
	EXPECT_EQ(Tree.TraceLines(), (FLines{
		TEXT("CanContinue Root Success"),
		TEXT("CanContinue Root/0:A Success"),
		TEXT("CanContinue Root/1:B Success"),
		TEXT("EventDelivered Root Running: Exec.Ping"),
		TEXT("EventDelivered Root/0:A Running: Exec.Ping"),
		TEXT("EventDelivered Root/1:B Running: Exec.Ping"),
		TEXT("ControlStatus Root Running"),
		TEXT("Tick Root Running"),
		TEXT("Tick Root/0:A Running"),
		TEXT("Tick Root/1:B Running"),
		TEXT("ControlEvaluate Root Running"),
	}));
	// The root shows up in the trace but writes no journal line for its check, its event or its
	// tick.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("CanContinue Root/0:A"),
		TEXT("CanContinue Root/1:B"),
		TEXT("OnEvent Root/0:A Exec.Ping"),
		TEXT("OnEvent Root/1:B Exec.Ping"),
		TEXT("Tick Root/0:A"),
		TEXT("Tick Root/1:B"),
	}));
}

TEST(Callbacks, EachDeliveryCostsOneUnitAndExhaustionEndsTheBroadcast)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ConcurrentOver({TEXT("A"), TEXT("B")})));
	// Entering the nodes costs work too, so this tick runs before the budget is lowered.
	Tree->Tick(0.1);
	ASSERT_TRUE(Tree->SendEvent(TagEvent(TEXT("Exec.Ping"))));
	Tree.TakeJournal();

	// Three continuation checks and the delivery to the root use the budget up.
	Tree->MaxWorkPerTick = 4;
	Tree->Tick(0.1);

	EXPECT_EQ(Tree->GetLastError(), TEXT("Root/0:A: Traversal/check work budget exhausted."));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::EventDelivered}), (FLines{TEXT("EventDelivered Root Running: Exec.Ping")}));
	const TArray<FString> Journal = Tree.TakeJournal();
	// A unit is paid before the node is called, so A's OnEvent must not have run.
	EXPECT_FALSE(Journal.ContainsByPredicate([](const FString& Line) { return Line.StartsWith(TEXT("OnEvent")); }));
	// The fault stops the broadcast but not the cleanup: every node has exited by the end of the
	// same tick.
	EXPECT_FALSE(Tree->HasActiveWork());
}

TEST(Callbacks, StopFromOnEventEndsTheBroadcastAndDropsTheRestOfTheBatch)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ConcurrentOver({TEXT("A"), TEXT("B"), TEXT("C")})));
	// Stop is called in the middle of a broadcast, while B and C are still due to hear the event.
	Tree.Task(TEXT("Root/0:A"))->OnEventReceived = [](UBtTestTask& Self, const FBtEvent&) { Self.GetOwningInstance()->Stop(); };
	Tree->Tick(0.1);
	const FBtEvent Event = TagEvent(TEXT("Exec.Ping"));
	ASSERT_TRUE(Tree->SendEvent(Event));
	ASSERT_TRUE(Tree->SendEvent(Event));
	// Queued behind both events, so the test also shows what happens to an answer when the rest of
	// the batch is dropped: it is refused with a record, while the second event leaves none.
	ASSERT_TRUE(Tree->Complete(Tree.Task(TEXT("Root/2:C"))->EnteredToken, EBtResult::Success));
	Tree.TakeJournal();

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	// B and C never hear the first event, nobody hears the second; C's completion is still answered.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::EventDelivered, EBtTraceKind::Completion, EBtTraceKind::RejectedCallback}), (FLines{
		TEXT("EventDelivered Root Running: Exec.Ping"),
		TEXT("EventDelivered Root/0:A Running: Exec.Ping"),
		TEXT("RejectedCallback Root/2:C Running"),
	}));
	const TArray<FString> Journal = Tree.TakeJournal();
	// The first three entries are the continuation checks of A, B and C. Index 3 is therefore the
	// event and index 4 the cancellation that follows straight after it; the root exits last.
	ASSERT_GE(Journal.Num(), 5);
	EXPECT_EQ(Journal[3], TEXT("OnEvent Root/0:A Exec.Ping"));
	EXPECT_EQ(Journal[4], TEXT("Cancel Root/0:A Shutdown"));
	EXPECT_EQ(Journal.Last(), TEXT("Exit Root Shutdown"));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
}

TEST(Callbacks, GuardsCannotSendEventsEvenWhenTheirCallerMayWrite)
{
	// A child's entry guard runs inside its parent's work-allowed EvaluateChildren.
	UBtInstance* Sender = nullptr;
	// Starts as true, so false afterwards proves that the guard ran and was refused.
	bool bSent = true;
	UClass* SendingGuard = FScriptClassBuilder(TEXT("ExecEventSendingGuard"), UBtGuard::StaticClass())
							   .Override(UBtGuard::CanEnterEvent, [&](const UBtGuard&, UBtContext*) {
								   bSent = Sender->SendEvent(TagEvent(TEXT("Exec.Ping")));
								   // The guard passes even though its send was refused, so the
								   // refusal does not keep A from being entered.
								   return true;
							   })
							   .Build();
	ASSERT_NE(SendingGuard, nullptr);
	UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Root")));
	Root->AddChild(TaskNode(TEXT("A"))->Guard(SendingGuard));
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Root));
	Sender = Tree.Instance.Get();

	Tree->Tick(0.1);
	EXPECT_FALSE(bSent);
	// The rejection is filed under Root, not under A: during an entry guard the child is not
	// active yet and the parent is the node at work.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::EventQueued, EBtTraceKind::EventRejected, EBtTraceKind::GuardEnter}), (FLines{
		TEXT("EventRejected Root Failure Failed: Exec.Ping"),
		TEXT("GuardEnter Root/0:A Success: ExecEventSendingGuard"),
	}));
}

TEST(Callbacks, EventsAreRefusedWhenInvalidOutOfStateFromPureCallbacksOrOverTheLimit)
{
	const FBtEvent Event = TagEvent(TEXT("Exec.Ping"));

	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))})));
	bool bSentFromStatus = true;
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	Root->OnCheckStatus = [&](UBtTestControl& Self) {
		bSentFromStatus = Self.GetOwningInstance()->SendEvent(Event);
		return EBtResult::Running;
	};
	// A has to be entered, because the last part of the test needs a running task that holds on to
	// its cancellation.
	Root->OnEvaluateChildren = [](UBtTestControl& Self, bool) { return Self.EvaluateChild(0); };
	Tree->Tick(0.1);
	EXPECT_FALSE(bSentFromStatus) << "a pure check cannot send";
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::EventRejected}), (FLines{TEXT("EventRejected Root Failure Failed: Exec.Ping")}));

	EXPECT_FALSE(Tree->SendEvent(FBtEvent())) << "the empty tag";
	// The two spaces are the empty path: no node was at work when the event was sent from outside
	// a tick.
	EXPECT_EQ(Tree.TraceLines().Last(), TEXT("EventRejected  Failure Failed: None"));

	// 256 between two ticks; the 257th is refused. Its record no longer fits this tick's trace,
	// which the tick's own records and the 256 accepted events have filled.
	Root->OnCheckStatus = nullptr;
	Tree->Tick(0.1);
	const int32 TickRecords = Tree->GetNumTraceEvents();
	for (int32 Index = 0; Index < 256; ++Index)
	{
		ASSERT_TRUE(Tree->SendEvent(Event)) << Index;
	}
	EXPECT_FALSE(Tree->SendEvent(Event));
	EXPECT_EQ(Tree->GetNumTraceEvents(), 256);
	// If the tick left 5 records, then 5 + 256 accepted + 1 refused make 262. The trace keeps 256
	// of them and 6 are dropped, which is TickRecords + 1.
	EXPECT_EQ(Tree->GetDroppedTraceEvents(), TickRecords + 1);
	Tree->Tick(0.1);
	EXPECT_TRUE(Tree->SendEvent(Event)) << "the count starts again at the next tick";

	// Only a running instance takes events: not stopping, stopped or faulted.
	Tree.Task(TEXT("Root/0:A"))->bCancelReleases = false;
	Tree->Stop();
	ASSERT_EQ(Tree->GetState(), EBtInstanceState::Stopping);
	EXPECT_FALSE(Tree->SendEvent(Event));
	// With a timeout of 0 the next tick finds the wait for A expired and faults the instance.
	Tree->CancellationTimeout = 0.0;
	Tree->Tick(0.1);
	ASSERT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_FALSE(Tree->SendEvent(Event));
	// A faulted instance refuses events but still takes this answer; A needs it to exit before the
	// instance is reset.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(Tree.Task(TEXT("Root/0:A"))->EnteredToken));
	Tree->Tick(0.1);
	Tree->Reset();
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	// An initialized instance that was not started is in the same state as a stopped one and
	// refuses events just the same.
	ASSERT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	EXPECT_FALSE(Tree->SendEvent(Event));
}

TEST(Callbacks, FullQueueFaultsOnACallbackButOnlyRefusesAnEvent)
{
	// 4095 running tasks under the root fill the queue with one event.
	FTree Tree;
	UBtNodeDefinition* Root = UBtNodeDefinition::MakeNode(UBtTestConcurrentControl::StaticClass(), FName(TEXT("Root")));
	// Occurrence 0 is the root and 1 to 4095 are the tasks. One completion for each task and one
	// event make 4096 entries, exactly what the queue holds.
	for (int32 Index = 0; Index < 4095; ++Index)
	{
		Root->AddChild(TaskNode(TEXT("T")));
	}
	ASSERT_TRUE(Tree.Start(Root));
	Tree->Tick(0.1);
	for (int32 Child = 1; Child <= 4095; ++Child)
	{
		ASSERT_TRUE(Tree->Complete(Tree->GetActivationToken(Child), EBtResult::Success)) << Child;
	}
	const FBtEvent Event = TagEvent(TEXT("Exec.Ping"));
	ASSERT_TRUE(Tree->SendEvent(Event));

	// This is the second event since the last tick, far from the limit of 256, so the full queue
	// is what refuses it.
	EXPECT_FALSE(Tree->SendEvent(Event));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << "a refused event does not fault";

	// The root's token is valid and has no answer pending, so nothing but the missing room can
	// refuse it. Losing an answer could leave a node waiting forever, so this faults where a lost
	// event does not.
	EXPECT_FALSE(Tree->Complete(Tree->GetActivationToken(0), EBtResult::Success));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Tree->GetLastError(), TEXT("Root: Callback queue exceeded 4096 entries."));

	// The stop is applied before the queue is delivered, so the completions find cancelled
	// children and are refused; the tree still cleans up completely.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	EXPECT_FALSE(Tree->HasActiveWork());
	// Child 1 had Success waiting in the queue. Failure shows that the cancellation reached it
	// first.
	EXPECT_EQ(Tree->GetResult(1), EBtResult::Failure) << "the stop applied before delivery cancelled the children first";
	Tree->Reset();
	EXPECT_FALSE(Tree->IsInitialized());
}
