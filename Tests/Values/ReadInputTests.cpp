// The typed input read of runtime nodes: one call for the declaration's provider, the family check and the read.

#include "ProviderReadTestTask.h"

namespace
{
	/** The root task with a Float "Range" of 2.5, an Int "Count" of 3 and a Duration "Delay" of -1 s. */
	UBtNodeDefinition* TaskWithInputs()
	{
		return BtTest::TaskNode(TEXT("Root"), UProviderReadTestTask::StaticClass())
			->With(FName(TEXT("Range")), UBtFloatProvider::Constant(2.5))
			->With(FName(TEXT("Count")), UBtIntProvider::Constant(3))
			->With(FName(TEXT("Delay")), UBtDurationProvider::Constant(FBtDuration{-1.0}));
	}
}

TEST(ReadInput, ReadsTheNamedInputOfItsFamilyAndTracesOnlyRealReads)
{
	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskWithInputs()));
	UProviderReadTestTask* Task = Tree.Node<UProviderReadTestTask>(TEXT("Root"));
	ASSERT_NE(Task, nullptr);

	Task->OnCallback = [](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		double Range = -1.0;
		EXPECT_TRUE(Self.ReadInput<UBtFloatProvider>(FName(TEXT("Range")), Range));
		EXPECT_DOUBLE_EQ(Range, 2.5);

		int32 Count = -1;
		EXPECT_TRUE(Self.ReadInput<UBtIntProvider>(FName(TEXT("count")), Count)) << "input names compare case-insensitively";
		EXPECT_EQ(Count, 3);

		// Each refusal hands out the family default, whatever the variable held before.
		double Missing = -1.0;
		EXPECT_FALSE(Self.ReadInput<UBtFloatProvider>(FName(TEXT("Speed")), Missing));
		EXPECT_EQ(Missing, 0.0);

		int32 RangeAsInt = -1;
		EXPECT_FALSE(Self.ReadInput<UBtIntProvider>(FName(TEXT("Range")), RangeAsInt)) << "another family is not converted";
		EXPECT_EQ(RangeAsInt, 0);

		FBtDuration Delay{7.0};
		EXPECT_FALSE(Self.ReadInput<UBtDurationProvider>(FName(TEXT("Delay")), Delay)) << "a negative duration fails its family's rule";
		EXPECT_EQ(Delay, FBtDuration{});
	};
	Tree->Tick(0.1);

	// A missing input or another family reaches no provider, so only the three reads are traced.
	const FLines Reads = Tree.TraceLines({EBtTraceKind::ProviderRead});
	ASSERT_EQ(Reads.Num(), 3);
	EXPECT_TRUE(Reads[0].StartsWith(TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtFloatProvider = ")));
	EXPECT_TRUE(Reads[1].StartsWith(TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtIntProvider = 3")));
	EXPECT_TRUE(Reads[2].StartsWith(TEXT("ProviderRead Root Failure: EBtTraceKind::Enter: BtDurationProvider")));
}

TEST(ReadInput, FailsOutsideTheNodesCallbacksAndOnceTheNodeIsUnbound)
{
	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskWithInputs()));
	UProviderReadTestTask* Task = Tree.Node<UProviderReadTestTask>(TEXT("Root"));
	ASSERT_NE(Task, nullptr);
	Tree->Tick(0.1);

	double Range = -1.0;
	EXPECT_FALSE(Task->ReadInput<UBtFloatProvider>(FName(TEXT("Range")), Range));
	EXPECT_EQ(Range, 0.0);

	Tree->Stop();
	Tree->Reset();
	Range = -1.0;
	EXPECT_FALSE(Task->ReadInput<UBtFloatProvider>(FName(TEXT("Range")), Range));
	EXPECT_EQ(Range, 0.0);
}
