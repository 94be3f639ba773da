/*
 * Checks the order in which Sequence and Selector probe, enter, tick and leave their children. The
 * main evidence is the journal, in which each task notes the calls it receives; TakeJournal also
 * empties it, so a test that cares about one tick takes the earlier lines away first. Scripted
 * parent controls are used where a test has to probe or evaluate a child directly. The preemption
 * tests share a fixture that brings a selector to the point where its second child runs and its
 * first has been refused.
 */
#include "BtTestNodes.h"

#include "BtSubtree.h"
#include "Controls/BtBuiltinControls.h"

using namespace BtTest;

namespace
{
	UBtNodeDefinition* Sequence(const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children)
	{
		return ControlNode(UBtControl_Sequence::StaticClass(), Label, Children);
	}

	UBtNodeDefinition* Selector(const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children)
	{
		return ControlNode(UBtControl_Selector::StaticClass(), Label, Children);
	}

	/** A subtree class whose body is one task that succeeds at once. */
	class UNodesTestSubtree : public UBtSubtree
	{
		DECLARE_CLASS(UNodesTestSubtree, UBtSubtree, CLASS_None)

	public:
		// The defaulted constructor is public so that the class can be instantiated from its
		// UClass when the tree is built.
		UNodesTestSubtree() = default;

		UBtNodeDefinition* Build_Implementation() const override { return TaskNode(TEXT("Body")); }
	};

	/** Selector Root over A (refused at first) and B (running), entered in the first tick. */
	struct FPreemption : testing::Test
	{
		FTree Tree;
		UBtTestTask* A = nullptr;
		UBtTestTask* B = nullptr;

		// SecondChild has to be labelled B, because the task is looked up under that path. Passing
		// the node in lets a test give B extra properties, such as protection against
		// interruption.
		void StartWith(UBtNodeDefinition* SecondChild)
		{
			ASSERT_TRUE(Tree.Start(Selector(TEXT("Root"), {TaskNode(TEXT("A")), SecondChild})));
			A = Tree.Task(TEXT("Root/0:A"));
			B = Tree.Task(TEXT("Root/1:B"));
			// Has to be set before the first tick; otherwise the selector would enter A and B
			// would never start.
			A->bCanEnter = false;
			EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
			EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:A"), TEXT("CanEnter Root/1:B"), TEXT("Enter Root/1:B")}));
		}
	};
}

TEST(SequenceSelector, EmptySequenceSucceedsAndEmptySelectorFails)
{
	struct FCase
	{
		UClass* Class;
		EBtResult Expected;
	};
	// With no child to decide, each control gives its neutral answer: no child failed the
	// sequence, and none succeeded for the selector.
	for (const FCase& Case : {FCase{UBtControl_Sequence::StaticClass(), EBtResult::Success}, FCase{UBtControl_Selector::StaticClass(), EBtResult::Failure}})
	{
		SCOPED_TRACE(Case.Class->GetName());
		FTree Tree;
		ASSERT_TRUE(Tree.Start(ControlNode(Case.Class, TEXT("Root"))));
		EXPECT_EQ(Tree->Tick(0.1), Case.Expected);
	}
}

TEST(SequenceSelector, SequenceRunsChildrenInOrderAndCompletesSeveralInOneTick)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B")), TaskNode(TEXT("C"))})));
	for (const TCHAR* Path : {TEXT("Root/0:A"), TEXT("Root/1:B"), TEXT("Root/2:C")})
	{
		// A task that succeeds in Enter is never ticked, so the journal goes straight from Enter
		// to Exit.
		Tree.Task(Path)->EnterResult = EBtResult::Success;
	}

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success);
	// Each child has left before the next is asked whether it can enter; a later child's check can
	// therefore rely on what the earlier one did.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("CanEnter Root/0:A"), TEXT("Enter Root/0:A"), TEXT("Exit Root/0:A Succeeded"),
		TEXT("CanEnter Root/1:B"), TEXT("Enter Root/1:B"), TEXT("Exit Root/1:B Succeeded"),
		TEXT("CanEnter Root/2:C"), TEXT("Enter Root/2:C"), TEXT("Exit Root/2:C Succeeded"),
	}));
}

TEST(SequenceSelector, SequenceFailsWhenTheNextChildIsRefused)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	// TickResult has no effect on entry, so A is still running after the first tick and succeeds
	// in the second.
	Tree.Task(TEXT("Root/0:A"))->TickResult = EBtResult::Success;
	Tree.Task(TEXT("Root/1:B"))->bCanEnter = false;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	Tree.TakeJournal();
	// A's success and B's refusal fall into the same tick. For a sequence a refused child counts
	// as a failure; it does not wait for B to become ready.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:A"), TEXT("Tick Root/0:A"), TEXT("Exit Root/0:A Succeeded"), TEXT("CanEnter Root/1:B")}));
}

TEST(SequenceSelector, ProbesLookAtTheFirstChildOfASequenceAndAnyChildOfASelector)
{
	struct FCase
	{
		const char* Name;
		UBtNodeDefinition* Probed;
		bool bFirstEnters;
		bool bSecondEnters;
		bool bExpected;
		FLines Journal;
	};
	// The Journal column shows how far each probe looked. A sequence's answer depends on its first
	// child alone, so B is not asked even when it would refuse. A selector asks in order and stops
	// at the first child that agrees. The empty controls answer as they would when run: true for
	// the sequence, false for the selector.
	const FCase Cases[] = {
		{"sequence looks at its first child only", Sequence(TEXT("P"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), true, false, true, {TEXT("CanEnter Root/0:P/0:A")}},
		{"sequence refused by its first child", Sequence(TEXT("P"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), false, true, false, {TEXT("CanEnter Root/0:P/0:A")}},
		{"empty sequence", Sequence(TEXT("P"), {}), true, true, true, {}},
		{"selector finds a later child", Selector(TEXT("P"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), false, true, true, {TEXT("CanEnter Root/0:P/0:A"), TEXT("CanEnter Root/0:P/1:B")}},
		{"selector stops at the first entering child", Selector(TEXT("P"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), true, true, true, {TEXT("CanEnter Root/0:P/0:A")}},
		{"selector without an entering child", Selector(TEXT("P"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), false, false, false, {TEXT("CanEnter Root/0:P/0:A"), TEXT("CanEnter Root/0:P/1:B")}},
		{"empty selector", Selector(TEXT("P"), {}), true, true, false, {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {Case.Probed})));
		// Starts as the opposite of the expected answer, so the case fails if the callback never
		// runs.
		bool bProbed = !Case.bExpected;
		// Root only probes P and never evaluates it, so each journal line after Root's own comes
		// from the probe.
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&bProbed](UBtTestControl& Self, bool) {
			bProbed = Self.ProbeChild(0);
			return EBtResult::Running;
		};
		// Nodes are numbered depth first: 0 is Root, 1 is P, 2 and 3 are its children. The cases
		// with an empty control have no such children, hence the null checks.
		if (UBtTestTask* First = Cast<UBtTestTask>(Tree->GetNode(2)))
		{
			First->bCanEnter = Case.bFirstEnters;
		}
		if (UBtTestTask* Second = Cast<UBtTestTask>(Tree->GetNode(3)))
		{
			Second->bCanEnter = Case.bSecondEnters;
		}
		Tree->Tick(0.1);
		EXPECT_EQ(bProbed, Case.bExpected);
		FLines Lines = Tree.TakeJournal();
		ASSERT_FALSE(Lines.IsEmpty());
		EXPECT_EQ(Lines[0], TEXT("Enter Root"));
		// Root's own entry is not part of the probe and is removed before comparing.
		Lines.RemoveAt(0);
		EXPECT_EQ(Lines, Case.Journal);
		EXPECT_EQ(Tree->GetPhase(1), EBtPhase::Inactive) << "a probe enters nothing";
	}
}

TEST(SequenceSelector, SubtreeNodeRunsItsBodyInItsPlace)
{
	FTree Tree;
	// The body takes the subtree node's place, so its task is addressed as Root/0:Sub/Body,
	// without a child index in front of Body.
	ASSERT_TRUE(Tree.Start(Sequence(TEXT("Root"), {UBtNodeDefinition::MakeNode(UNodesTestSubtree::StaticClass(), FName(TEXT("Sub")))})));
	Tree.Task(TEXT("Root/0:Sub/Body"))->EnterResult = EBtResult::Success;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success);
	// Only the body's task appears; the subtree node adds no call of its own between the sequence
	// and the body.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:Sub/Body"), TEXT("Enter Root/0:Sub/Body"), TEXT("Exit Root/0:Sub/Body Succeeded")}));
}

TEST(SequenceSelector, SelectorFallsThroughARefusedChildInTheSameTick)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Selector(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	Tree.Task(TEXT("Root/0:A"))->bCanEnter = false;
	Tree.Task(TEXT("Root/1:B"))->EnterResult = EBtResult::Success;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success);
	// Current still names the child that decided the result after the selector has succeeded.
	EXPECT_EQ(Tree.Node<UBtControl_Selector>(TEXT("Root"))->Current, 1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:A"), TEXT("CanEnter Root/1:B"), TEXT("Enter Root/1:B"), TEXT("Exit Root/1:B Succeeded")}));
}

TEST(SequenceSelector, SelectorEntersTheNextChildWhenTheRunningOneFails)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Selector(TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B")), TaskNode(TEXT("C"))})));
	Tree.Task(TEXT("Root/0:A"))->bCanEnter = false;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.Node<UBtControl_Selector>(TEXT("Root"))->Current, 1);
	Tree.TakeJournal();

	// B fails in its Tick: the children after it are entered in the same pass, not probed.
	Tree.Task(TEXT("Root/1:B"))->TickResult = EBtResult::Failure;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
	EXPECT_EQ(Tree.Node<UBtControl_Selector>(TEXT("Root"))->Current, 2);
	// A has priority over the running B and is therefore probed before B is ticked. After B fails
	// the selector moves on to C and does not ask A a second time in the same tick.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("CanContinue Root/1:B"),
		TEXT("CanEnter Root/0:A"),
		TEXT("Tick Root/1:B"),
		TEXT("Exit Root/1:B Failed"),
		TEXT("CanEnter Root/2:C"),
		TEXT("Enter Root/2:C"),
	}));
}

TEST_F(FPreemption, HigherChildPreemptsOnceItCanEnterAndTheRunningChildReleasesAtOnce)
{
	StartWith(TaskNode(TEXT("B")));

	// Each tick the higher child is reset and probed once; the running child keeps running.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/1:B"), TEXT("CanEnter Root/0:A"), TEXT("Tick Root/1:B")}));

	A->bCanEnter = true;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// B is still asked whether it can continue, but not ticked, since A's successful probe comes
	// first. B's exit precedes A's entry, so the two never run at the same time. The probe also
	// serves as A's entry check: there is no second CanEnter line.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("CanContinue Root/1:B"),
		TEXT("CanEnter Root/0:A"),
		TEXT("Cancel Root/1:B Cancelled"),
		TEXT("Exit Root/1:B Cancelled"),
		TEXT("Enter Root/0:A"),
	}));
	EXPECT_EQ(Tree.Node<UBtControl_Selector>(TEXT("Root"))->Current, 0);
}

TEST_F(FPreemption, PreemptionWaitsForTheAcknowledgedCancellation)
{
	StartWith(TaskNode(TEXT("B")));
	// Makes the cancellation stay open until it is acknowledged, so B keeps its place in the
	// Stopping phase.
	B->bCancelReleases = false;

	A->bCanEnter = true;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// The cancellation has been requested, but there is no Exit for B, and A is not entered.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/1:B"), TEXT("CanEnter Root/0:A"), TEXT("Cancel Root/1:B Cancelled")}));

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.TakeJournal(), FLines()) << "nothing is tried while the running child cleans up";
	// The selector itself is still ticked and evaluated during the wait and reports Running.
	EXPECT_EQ(Tree.TraceLines(), (FLines{
		TEXT("CanContinue Root Success"),
		TEXT("ControlStatus Root Running"),
		TEXT("Tick Root Running"),
		TEXT("ControlEvaluate Root Running"),
	}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B")), EBtPhase::Stopping);
	// Current moves only once the new child is entered, so it still names the child that is
	// cleaning up.
	EXPECT_EQ(Tree.Node<UBtControl_Selector>(TEXT("Root"))->Current, 1);

	// The token identifies this particular entry of B, and the acknowledgement happens between
	// ticks. The exit is then processed in the next tick.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(B->EnteredToken));
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// A is asked again after the wait, because the answer from the tick that started the
	// cancellation may no longer hold.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit Root/1:B Cancelled"), TEXT("CanEnter Root/0:A"), TEXT("Enter Root/0:A")}));
}

TEST_F(FPreemption, AProtectedChildIsNotPreemptedAndTheBlockIsTracedOncePerTick)
{
	// The protection is declared on B itself, and the selector respects it while B is running.
	StartWith(TaskNode(TEXT("B"))->Uninterruptible(TEXT("busy")));

	A->bCanEnter = true;
	// Two ticks show that the block is reported anew in each one, with a single line per tick.
	for (int32 Tick = 0; Tick < 2; ++Tick)
	{
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
		EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/1:B"), TEXT("Tick Root/1:B")})) << "the higher child is neither reset nor probed";
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::BlockedByProtection}), (FLines{TEXT("BlockedByProtection Root Running: child 0 protected by child 1")}));
	}
}

// A control evaluated without work allowance may report a result that is already settled, but may
// not start a child. Running here means that there is still something to enter once work is
// allowed again.
TEST(SequenceSelector, WithoutWorkAllowanceNothingNewIsEntered)
{
	struct FCase
	{
		const char* Name;
		UBtNodeDefinition* Control;
		EBtResult FirstChildCompletion;
		EBtResult Expected;
	};
	// The selector with one child can fail at once, since there is nothing left to try. The other
	// two controls would have to enter B to get further, so they answer Running and leave B
	// inactive.
	const FCase Cases[] = {
		{"selector with another child to try later", Selector(TEXT("C"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), EBtResult::Failure, EBtResult::Running},
		{"selector without another child", Selector(TEXT("C"), {TaskNode(TEXT("A"))}), EBtResult::Failure, EBtResult::Failure},
		{"sequence stops at the inactive next child", Sequence(TEXT("C"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"))}), EBtResult::Success, EBtResult::Running},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {Case.Control})));
		bool bAllowWork = true;
		EBtResult Answer = EBtResult::Running;
		// The callback reads bAllowWork by reference, so the test can withdraw the allowance
		// between the two ticks.
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
			Answer = Self.EvaluateChild(0, bAllowWork);
			return EBtResult::Running;
		};
		// This tick still allows work, which is what gets A running.
		Tree->Tick(0.1);
		ASSERT_EQ(Tree.Phase(TEXT("Root/0:C/0:A")), EBtPhase::Running);

		// The first child completes between ticks; the next tick gives the control no work.
		ASSERT_TRUE(Tree->Complete(Tree.Task(TEXT("Root/0:C/0:A"))->EnteredToken, Case.FirstChildCompletion));
		bAllowWork = false;
		Tree->Tick(0.1);
		EXPECT_EQ(Answer, Case.Expected);
		// Root, the control and A make three nodes, so only a larger tree contains a B to look up.
		if (Tree->GetNodeCount() > 3)
		{
			EXPECT_EQ(Tree.Phase(TEXT("Root/0:C/1:B")), EBtPhase::Inactive);
		}
	}
}
