// An occurrence that finishes in its Enter or Tick with no active child exits at once: the same records, callbacks, release and order as an exit through cleanup.
#include "BtTestNodes.h"

using namespace BtTest;

namespace
{
	/** A Sequence "Root" of a control "A" that claims "Door" in Enter and answers Result, then a task "B". */
	struct FClaimingTree
	{
		FTree Tree;

		explicit FClaimingTree(EBtResult Result)
		{
			Tree.Start(CollectionNode(EBtNodeKind::Sequence, TEXT("Root"), {ControlNode(UBtTestControl::StaticClass(), TEXT("A")), TaskNode(TEXT("B"))}));
			Tree.Control(TEXT("Root/0:A"))->OnEnter = [Result](UBtTestControl& Self)
			{
				Self.ClaimResource(FName(TEXT("Door")));
				return Result;
			};
		}
	};
}

TEST(InlineExit, AControlFinishingInEnterExitsBeforeItsReleaseAndItsNextSiblingEnters)
{
	FClaimingTree Claiming(EBtResult::Success);
	FTree& Tree = Claiming.Tree;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Enter, EBtTraceKind::Exit, EBtTraceKind::ResourceClaim, EBtTraceKind::ResourceRelease}),
		(TArray<FString>{
			TEXT("Enter Root Running"),
			TEXT("ResourceClaim Root/0:A Success: Door"),
			TEXT("Enter Root/0:A Success"),
			TEXT("Exit Root/0:A Success"),
			TEXT("ResourceRelease Root/0:A Success: Door"),
			TEXT("Enter Root/1:B Running"),
		}));
	EXPECT_EQ(Tree.TakeJournal(), (TArray<FString>{TEXT("Enter Root/0:A"), TEXT("Exit Root/0:A Succeeded"), TEXT("CanEnter Root/1:B"), TEXT("Enter Root/1:B")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Complete);
	EXPECT_EQ(Tree->GetResult(Tree.Find(TEXT("Root/0:A"))), EBtResult::Success);
}

TEST(InlineExit, ATaskFailingInTickExitsWithFailedAndItsParentFinishesAfterIt)
{
	FTree Tree;
	Tree.Start(CollectionNode(EBtNodeKind::Sequence, TEXT("Root"), {TaskNode(TEXT("A"))}));
	Tree->Tick(0.1);
	Tree.Task(TEXT("Root/0:A"))->TickResult = EBtResult::Failure;
	Tree.TakeJournal();
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Tick, EBtTraceKind::Exit}),
		(TArray<FString>{
			TEXT("Tick Root Running"),
			TEXT("Tick Root/0:A Failure"),
			TEXT("Exit Root/0:A Failure Failed"),
			TEXT("Exit Root Failure Failed"),
		}));
	EXPECT_EQ(Tree.TakeJournal(), (TArray<FString>{TEXT("CanContinue Root/0:A"), TEXT("Tick Root/0:A"), TEXT("Exit Root/0:A Failed")}));
	EXPECT_FALSE(Tree->HasActiveWork());
}
