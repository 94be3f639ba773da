// The debug records' lifetime: an instance holds them only while it captures, and answers a shared default snapshot otherwise.

#include "BtTestNodes.h"
#include "Controls/BtBuiltinControls.h"
#include "Debug/BtDebugSnapshot.h"

#include <gtest/gtest.h>

using namespace BtTest;

TEST(DebugRecordsLifetime, OnlyACapturingInstanceHoldsItsOwnSnapshot)
{
	FTree Tree;
	FTree Other;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))})));
	ASSERT_TRUE(Other.Start(TaskNode(TEXT("B"))));
	Tree->Tick(0.1);
	// Without records both answer the one shared default snapshot.
	const FBtDebugSnapshot* const Shared = &Other->GetDebugSnapshotView();
	EXPECT_EQ(&Tree->GetDebugSnapshotView(), Shared);
	EXPECT_EQ(Shared->Revision, 0);
	EXPECT_EQ(Shared->SchemaVersion, 1);

	// Each way of ending capture frees the records again, and a later capture builds them afresh.
	Tree->SetDebugCaptureEnabled(true);
	EXPECT_NE(&Tree->GetDebugSnapshotView(), Shared);
	Tree->SetDebugCaptureEnabled(false);
	EXPECT_EQ(&Tree->GetDebugSnapshotView(), Shared);

	Tree->AddDebugObserver();
	Tree->Tick(0.1);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Revision, 3);
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes.Num(), 2);
	Tree->RemoveDebugObserver();
	EXPECT_EQ(&Tree->GetDebugSnapshotView(), Shared);

	Tree->AddDebugObserver();
	Tree->Stop();
	Tree->Reset();
	EXPECT_EQ(&Tree->GetDebugSnapshotView(), Shared) << "teardown frees them even while an observer stays";
	EXPECT_EQ(Shared->Revision, 0) << "nothing ever wrote to the shared snapshot";
	EXPECT_TRUE(Shared->Nodes.IsEmpty());
}
