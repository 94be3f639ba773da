/*
 * The test checks that a subtree node is transparent: a probe of it answers as its body's entry
 * check does, and an evaluation hands on the body's result. A test control at the root probes its
 * child and then evaluates it within one tick, while the journal and the trace record what reached
 * the body.
 */
#include "BtTestNodes.h"

#include "BtSubtree.h"

using namespace BtTest;

namespace
{
	/** A subtree class whose body is one test task. */
	class USubtreeNodeTestSubtree : public UBtSubtree
	{
		DECLARE_CLASS(USubtreeNodeTestSubtree, UBtSubtree, CLASS_None)

	public:
		USubtreeNodeTestSubtree() = default;

		UBtNodeDefinition* Build_Implementation() const override { return TaskNode(TEXT("Body")); }
	};
}

TEST(SubtreeNode, ItsResultAndItsProbeAreItsBodys)
{
	struct FCase
	{
		const char* Name;
		bool bBodyAdmits;
		EBtResult BodyResult;
	};
	// BodyResult is also the result expected from the tick. In the last row the Failure comes from
	// the refused entry, so the body is not entered.
	const FCase Cases[] = {
		{"body succeeds", true, EBtResult::Success},
		{"body fails", true, EBtResult::Failure},
		{"body runs", true, EBtResult::Running},
		{"body refuses entry", false, EBtResult::Failure},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Root probes Sub, then runs it and hands on its result.
		FTree Tree;
		ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {UBtNodeDefinition::MakeNode(USubtreeNodeTestSubtree::StaticClass(), FName(TEXT("Sub")))})));
		UBtTestTask* Body = Tree.Task(TEXT("Root/0:Sub/Body"));
		Body->bCanEnter = Case.bBodyAdmits;
		Body->EnterResult = Case.BodyResult;
		// Starting from the opposite of the expected answer makes the check below fail if the
		// callback does not run.
		bool bProbed = !Case.bBodyAdmits;
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&bProbed](UBtTestControl& Self, bool) {
			bProbed = Self.ProbeChild(0);
			return Self.EvaluateChild(0);
		};
		// Emptying the journal here makes Journal[0] the first line of the coming tick.
		Tree.TakeJournal();

		EXPECT_EQ(Tree->Tick(0.1), Case.BodyResult);

		EXPECT_EQ(bProbed, Case.bBodyAdmits);
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ControlProbe}), (FLines{FString(TEXT("ControlProbe Root/0:Sub ")) + (Case.bBodyAdmits ? TEXT("Success") : TEXT("Failure"))}));
		// The probe and the evaluation share the body's one entry check of the tick.
		const FLines Journal = Tree.TakeJournal();
		ASSERT_GE(Journal.Num(), 2);
		EXPECT_EQ(Journal[0], TEXT("Enter Root"));
		EXPECT_EQ(Journal[1], TEXT("CanEnter Root/0:Sub/Body"));
		int32 EntryChecks = 0;
		for (const FString& Line : Journal)
		{
			EntryChecks += Line == TEXT("CanEnter Root/0:Sub/Body") ? 1 : 0;
		}
		EXPECT_EQ(EntryChecks, 1);
		// In the running case the body is still active after the tick, so the stop is what ends
		// its work.
		Tree->Stop();
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}
