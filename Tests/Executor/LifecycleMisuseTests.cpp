// Lifecycle calls out of order: refusals that carry no message leave the last one readable.

#include "BtTestNodes.h"

using namespace BtTest;

namespace
{
	const TCHAR* const ReentryError = TEXT("Reset the instance before initialization; reentrant initialization is not allowed.");
	const TCHAR* const InputsError = TEXT("Initialization requires a compiled definition and a valid context.");
	const TCHAR* const ResetError = TEXT("Cannot reset during callbacks or while work is owned; stop and await cleanup first.");
}

TEST(LifecycleMisuse, RefusedStartAndTickKeepTheMessageOfTheEarlierRefusal)
{
	// Never initialized: the refused Initialize explains itself, Start and Tick after it do not.
	UBtInstance* Fresh = NewObject<UBtInstance>();
	EXPECT_FALSE(Fresh->Initialize(nullptr, NewObject<UBtContext>()));
	EXPECT_FALSE(Fresh->Start());
	EXPECT_EQ(Fresh->Tick(0.1), EBtResult::Failure);
	EXPECT_EQ(Fresh->GetLastError(), InputsError);

	// Running: Reset and a second Initialize are refused with their messages, a second Start silently.
	FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	Tree->Reset();
	EXPECT_EQ(Tree->GetLastError(), ResetError);
	EXPECT_FALSE(Tree->Start());
	EXPECT_EQ(Tree->GetLastError(), ResetError);
	EXPECT_FALSE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	EXPECT_EQ(Tree->GetLastError(), ReentryError);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << "no refusal changes the state";

	// Stopped: Tick is refused without a message and without counting a tick.
	Tree->Stop();
	ASSERT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	const int64 Ticks = Tree->GetTickNumber();
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	EXPECT_EQ(Tree->GetTickNumber(), Ticks);
	EXPECT_EQ(Tree->GetLastError(), ReentryError);

	// A successful Start clears the message again.
	EXPECT_TRUE(Tree->Start());
	EXPECT_TRUE(Tree->GetLastError().IsEmpty());
}
