/*
 * Drives small behaviour trees tick by tick and pins the exact records, callbacks and results that
 * evaluating a child produces. Each test starts a tree, then sets switches or installs lambdas on
 * its runtime nodes, ticks, and compares. Two logs are read: trace lines come from the instance
 * and cover built-in controls too, while the journal holds what the test nodes and guards wrote
 * from their own callbacks. Taking the journal empties it, so a test takes it before a step to
 * isolate what that step adds.
 */
#include "BtTestNodes.h"

#include "Controls/BtBuiltinControls.h"

using namespace BtTest;

namespace
{
	/** Root: a user control over one task labelled A. */
	UBtNodeDefinition* ControlOverTask(UBtNodeDefinition* Task = TaskNode(TEXT("A")))
	{
		// The child has index 0 and label A, which gives it the path Root/0:A used for every
		// lookup in these tests.
		return ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {Task});
	}
}

TEST(Evaluation, RefusedEntryCompletesWithFailureWithoutEnterOrExit)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))})));
	// The switch sits on the runtime node, so it is set after Start has created the node and
	// before the first tick asks it.
	Tree.Task(TEXT("Root/0:A"))->bCanEnter = false;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	// The child has one record, its refused CanEnter. The Sequence takes that Failure as its own
	// result, and since the root did enter, it also gets an Exit.
	EXPECT_EQ(Tree.TraceLines(), (FLines{
		TEXT("CanEnter Root Success"),
		TEXT("Enter Root Running"),
		TEXT("ControlStatus Root Running"),
		TEXT("CanEnter Root/0:A Failure"),
		TEXT("ControlEvaluate Root Failure"),
		TEXT("Exit Root Failure Failed"),
	}));
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:A")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Complete);
	EXPECT_EQ(Tree->GetResult(Tree.Find(TEXT("Root/0:A"))), EBtResult::Failure);
	// Phase Complete does not imply an activation: the node has a result to report, yet its
	// counter is still 0 because Enter did not run.
	EXPECT_EQ(Tree->GetActivationToken(Tree.Find(TEXT("Root/0:A"))).Activation, 0) << "a refused entry counts no activation";
}

TEST(Evaluation, GuardsRunAfterCanEnterInOrderAndStopAtTheFirstRefusal)
{
	UClass* First = MakeGuardClass(TEXT("EvalGuardFirst"));
	UClass* Second = MakeGuardClass(TEXT("EvalGuardSecond"));
	UClass* Third = MakeGuardClass(TEXT("EvalGuardThird"));
	// The switch is looked up by guard class, not by node, so it can be set before a tree exists.
	GuardSwitch(Second)->bPassEnter = false;

	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))->Guard(First)->Guard(Second)->Guard(Third)})));
	Tree->Tick(0.1);

	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::CanEnter, EBtTraceKind::GuardEnter, EBtTraceKind::Enter}), (FLines{
		TEXT("CanEnter Root Success"),
		TEXT("Enter Root Running"),
		TEXT("CanEnter Root/0:A Success"),
		TEXT("GuardEnter Root/0:A Success: EvalGuardFirst"),
		TEXT("GuardEnter Root/0:A Failure: EvalGuardSecond"),
	}));
	// EvalGuardThird appears in neither log, and A has no Enter. The task's own CanEnter is asked
	// before the first guard.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:A"), TEXT("GuardEnter EvalGuardFirst"), TEXT("GuardEnter EvalGuardSecond")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Complete);
}

TEST(Evaluation, ProbeAndEvaluateShareOneEntryCheckPerTick)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlOverTask()));
	TArray<uint8> Probes;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Probes](UBtTestControl& Self, bool) {
		Probes.Add(Self.ProbeChild(0));
		return Self.EvaluateChild(0);
	};

	Tree->Tick(0.1);
	// The probe and the evaluation both need the entry answer, yet CanEnter is logged once: the
	// evaluation reuses what the probe found and goes on to Enter.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Enter Root"), TEXT("CanEnter Root/0:A"), TEXT("Enter Root/0:A")}));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::CanEnter}), (FLines{TEXT("CanEnter Root Success"), TEXT("CanEnter Root/0:A Success")}));

	// The cache lasts one tick: a running child is probed afresh, then ticked.
	Tree->Tick(0.1);
	// CanContinue comes from the continuation checks that precede the root's callback. The
	// CanEnter is the probe's, and its answer does not restart the running child.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:A"), TEXT("CanEnter Root/0:A"), TEXT("Tick Root/0:A")}));
	EXPECT_EQ(Probes, (TArray<uint8>{1, 1}));
}

TEST(Evaluation, TickReceivesTheGameTimeAccumulatedSinceTheLastEnterOrTick)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlOverTask()));
	bool bWorkForChild = true;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&bWorkForChild](UBtTestControl& Self, bool bAllowWork) {
		// Passing false here withholds work: the running child is still evaluated, but its Tick is
		// not called.
		return Self.EvaluateChild(0, bAllowWork && bWorkForChild);
	};
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));

	Tree->Tick(0.1);
	Tree->Tick(0.25);
	EXPECT_DOUBLE_EQ(A->LastDeltaTime, 0.25) << "the entering tick's time is not handed to the first Tick";

	bWorkForChild = false;
	Tree->Tick(0.5);
	bWorkForChild = true;
	Tree->Tick(0.125);
	// The withheld 0.5 is added to the 0.125 of this tick, giving 0.625. The 0.25 is not in the
	// sum because the previous Tick already received it.
	EXPECT_DOUBLE_EQ(A->LastDeltaTime, 0.625) << "time keeps accumulating while the node is not ticked";
	int32 TickCalls = 0;
	for (const FString& Line : Tree.TakeJournal())
	{
		TickCalls += Line.StartsWith(TEXT("Tick ")) ? 1 : 0;
	}
	// Four tree ticks give two Tick calls: the first one enters the child and the third one
	// withholds work.
	EXPECT_EQ(TickCalls, 2);
}

TEST(Evaluation, SecondEvaluationInTheSameTickCallsNothing)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlOverTask()));
	TArray<EBtResult> Answers;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Answers](UBtTestControl& Self, bool) {
		Answers.Add(Self.EvaluateChild(0));
		Answers.Add(Self.EvaluateChild(0));
		return EBtResult::Running;
	};

	Tree->Tick(0.1);
	Tree->Tick(0.1);

	// Four EvaluateChild calls over two ticks cause one Enter and one Tick. The second call of
	// each tick just repeats the first one's Running.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Enter Root"), TEXT("CanEnter Root/0:A"), TEXT("Enter Root/0:A"), TEXT("CanContinue Root/0:A"), TEXT("Tick Root/0:A")}));
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Running, EBtResult::Running, EBtResult::Running, EBtResult::Running}));
}

TEST(Evaluation, ContinuationFailureCancelsAnUninterruptibleBranchWithoutAskingItsChildren)
{
	UClass* Guard = MakeGuardClass(TEXT("EvalContinueGuard"));
	FTree Tree;
	UBtNodeDefinition* Root = ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))->Uninterruptible(TEXT("busy"))})->Guard(Guard);
	ASSERT_TRUE(Tree.Start(Root));
	Tree->Tick(0.1);
	ASSERT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Running);
	Tree.TakeJournal();

	// Only the continuation answer changes; the entry answer is a separate switch.
	GuardSwitch(Guard)->bPassContinue = false;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	// The root's guard fails before A is asked, so there is no CanContinue line for A. Being
	// uninterruptible does not delay the cancellation either, and A exits within this tick.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("GuardContinue EvalContinueGuard"),
		TEXT("Cancel Root/0:A ContinuationFailed"),
		TEXT("Exit Root/0:A ContinuationFailed"),
	}));
	// Cleanup runs from the child up: A is cancelled and has exited before the root is cancelled.
	// The Sequence's own steps show up only here, as it writes no journal.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::CanContinue, EBtTraceKind::GuardContinue, EBtTraceKind::Cancel, EBtTraceKind::Exit}), (FLines{
		TEXT("CanContinue Root Success"),
		TEXT("GuardContinue Root Failure: EvalContinueGuard"),
		TEXT("Cancel Root/0:A Running ContinuationFailed"),
		TEXT("Exit Root/0:A Failure ContinuationFailed"),
		TEXT("Cancel Root Running ContinuationFailed"),
		TEXT("Exit Root Failure ContinuationFailed"),
	}));
	// The switch belongs to the guard class and outlives this tree, so it is put back for later
	// users of the class.
	GuardSwitch(Guard)->bPassContinue = true;
}

TEST(Evaluation, TerminalControlStatusFinishesTheControlWithoutWorkAllowance)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {ControlNode(UBtTestControl::StaticClass(), TEXT("C"))})));
	bool bFirstTick = true;
	TArray<EBtResult> Answers;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		// Work is allowed in the first tick so that C can enter, and withheld in the second, where
		// C must finish through its status check alone.
		Answers.Add(Self.EvaluateChild(0, bFirstTick));
		return EBtResult::Running;
	};
	EBtResult Status = EBtResult::Running;
	Tree.Control(TEXT("Root/0:C"))->OnCheckStatus = [&Status](UBtTestControl&) { return Status; };

	Tree->Tick(0.1);
	ASSERT_EQ(Tree.Phase(TEXT("Root/0:C")), EBtPhase::Running);
	bFirstTick = false;
	Status = EBtResult::Failure;
	Tree.TakeJournal();
	Tree->Tick(0.1);

	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit Root/0:C Failed")}));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ControlStatus}), (FLines{TEXT("ControlStatus Root Running"), TEXT("ControlStatus Root/0:C Failure")}));
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Running, EBtResult::Failure}));
}

TEST(Evaluation, ReentryFromAChildCallbackIsRefused)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlOverTask()));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	Root->OnEvaluateChildren = [](UBtTestControl& Self, bool) { return Self.EvaluateChild(0); };
	EBtResult NestedTick = EBtResult::Running;
	EBtResult NestedEvaluation = EBtResult::Running;
	int64 TickNumberInside = 0;
	Tree.Task(TEXT("Root/0:A"))->OnEnter = [&](UBtTestTask& Self) {
		// The nested Tick is refused quietly and is not counted, so the tick number read next is
		// still 1. The fault comes from the EvaluateChild call below.
		NestedTick = Self.GetOwningInstance()->Tick(0.1);
		TickNumberInside = Self.GetOwningInstance()->GetTickNumber();
		// The parent's operation would evaluate this very occurrence again.
		NestedEvaluation = Root->EvaluateChild(0);
	};

	Tree->Tick(0.1);

	EXPECT_EQ(NestedTick, EBtResult::Failure);
	EXPECT_EQ(TickNumberInside, 1);
	EXPECT_EQ(NestedEvaluation, EBtResult::Failure);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Tree->GetLastError(), TEXT("Root: Control operation outside its callback, during a pure read, or in the wrong phase."));
	// A had already entered when the fault struck, so it gets Cancel and Exit like any running
	// node, followed by its parent, all in the same tick.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("Enter Root"),
		TEXT("CanEnter Root/0:A"),
		TEXT("Enter Root/0:A"),
		TEXT("Cancel Root/0:A Faulted"),
		TEXT("Exit Root/0:A Faulted"),
		TEXT("Cancel Root Faulted"),
		TEXT("Exit Root Faulted"),
	}));
}

TEST(Evaluation, EveryCallbackRunsInItsOwnProviderCall)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlOverTask()));
	UBtInstance* Instance = Tree.Instance.Get();
	const int32 RootId = 0;
	const int32 ChildId = Tree.Find(TEXT("Root/0:A"));
	FBtProviderContext BeforeChild, AfterChild, ChildOwn, ParentInsideChild, ChildInputs;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		BeforeChild = Instance->GetProviderContext(RootId);
		ChildInputs = Self.GetChildInputs(0);
		const EBtResult Result = Self.EvaluateChild(0);
		AfterChild = Instance->GetProviderContext(RootId);
		return Result;
	};
	Tree.Task(TEXT("Root/0:A"))->OnEnter = [&](UBtTestTask&) {
		ChildOwn = Instance->GetProviderContext(ChildId);
		ParentInsideChild = Instance->GetProviderContext(RootId);
	};

	Tree->Tick(0.1);

	EXPECT_EQ(BeforeChild.Occurrence, RootId);
	EXPECT_EQ(BeforeChild.Instance.Get(), Instance);
	EXPECT_EQ(BeforeChild.Context, Tree.Context.Get());
	EXPECT_FALSE(BeforeChild.bReadOnly);
	EXPECT_NE(BeforeChild.CallSerial, 0u);
	EXPECT_EQ(AfterChild.CallSerial, BeforeChild.CallSerial) << "the outer call resumes with its own serial";
	EXPECT_EQ(ChildOwn.Occurrence, ChildId);
	// The child's call opens later than the parent's and therefore has the higher serial.
	EXPECT_GT(ChildOwn.CallSerial, BeforeChild.CallSerial);
	EXPECT_EQ(ParentInsideChild.Occurrence, -1) << "a parent's context is not issued during its child's callback";
	// The inputs carry the parent's occurrence and call serial, because the parent is the one
	// reading them, but they are marked read-only.
	EXPECT_EQ(ChildInputs.Occurrence, RootId);
	EXPECT_EQ(ChildInputs.CallSerial, BeforeChild.CallSerial);
	EXPECT_TRUE(ChildInputs.bReadOnly);

	EXPECT_EQ(Instance->GetProviderContext(RootId).Occurrence, -1) << "outside callbacks";
	// The lambda captures BeforeChild by reference and overwrites it in the next tick, so the
	// first serial is copied here.
	const uint64 FirstTickSerial = BeforeChild.CallSerial;
	Tree->Tick(0.1);
	EXPECT_NE(BeforeChild.CallSerial, FirstTickSerial) << "serials are never reused";
}
