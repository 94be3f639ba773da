/*
 * Checks the identifiers and records that the object trace gives to objects. The first test
 * follows one object from creation through garbage marking and collection to the object that takes
 * over its slot, comparing identifiers on the way. The second registers a memory sink and looks at
 * what reaches it with the object channel off and then on.
 */
#include "CoreUObject.h"
#include "ObjectTrace.h"
#include "Trace/Trace.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	class UTraceTestObject : public UObject
	{
		DECLARE_CLASS(UTraceTestObject, UObject, CLASS_None)

	public:
		UTraceTestObject() = default;
	};
}

TEST(TraceObjects, IdsAreNonZeroStableForAnObjectsLifeAndNeverReused)
{
	EXPECT_EQ(FObjectTrace::GetObjectId(nullptr), 0u);

	// Only First is reclaimed below, so the next object made afterwards takes its slot.
	CollectGarbage();
	UTraceTestObject* First = NewObject<UTraceTestObject>();
	const TStrongObjectPtr<UTraceTestObject> Second(NewObject<UTraceTestObject>());
	const uint64 FirstId = FObjectTrace::GetObjectId(First);
	EXPECT_NE(FirstId, 0u);
	EXPECT_NE(FObjectTrace::GetObjectId(Second.Get()), FirstId);
	EXPECT_EQ(FObjectTrace::GetObjectId(First), FirstId);

	First->MarkAsGarbage();
	EXPECT_EQ(FObjectTrace::GetObjectId(First), FirstId) << "still the same object while it waits for collection";

	// Saved before collecting, because First dangles afterwards and its slot can no longer be
	// asked for.
	const int32 FirstSlot = First->GetUniqueID();
	CollectGarbage();
	UTraceTestObject* Successor = NewObject<UTraceTestObject>();
	// An ASSERT, since the identifier comparison below proves nothing about reuse unless the slot
	// really was taken over.
	ASSERT_EQ(Successor->GetUniqueID(), FirstSlot);
	EXPECT_NE(FObjectTrace::GetObjectId(Successor), FirstId);

	uint64 OffThreadId = 1;
	// Joining at once finishes the write before the check reads it, and the start value 1 tells an
	// answer of 0 from no answer.
	std::thread([&] { OffThreadId = FObjectTrace::GetObjectId(Successor); }).join();
	EXPECT_EQ(OffThreadId, 0u);
}

TEST(TraceObjects, OutputObjectSendsOneRecordPerObjectOnlyWhileTheObjectChannelIsEnabled)
{
	FMemoryTraceSink Sink;
	FTraceSinks::Add(&Sink);
	FTraceChannel& Channel = FObjectTrace::GetChannel();
	const TStrongObjectPtr<UTraceTestObject> Object(NewObject<UTraceTestObject>());

	FObjectTrace::OutputObject(Object.Get());
	FObjectTrace::OutputObject(nullptr);
	EXPECT_TRUE(Sink.GetEvents().IsEmpty());

	Channel.SetEnabled(true);
	FObjectTrace::OutputObject(Object.Get());
	FObjectTrace::OutputObject(Object.Get());
	Channel.SetEnabled(false);

	ASSERT_EQ(Sink.GetEvents().Num(), 1) << "the record is sent once, on the first call while enabled";
	const FTraceEventRecord& Record = Sink.GetEvents()[0];
	EXPECT_EQ(Record.ChannelName, FString(TEXT("Object")));
	EXPECT_EQ(Record.LoggerName, FString(TEXT("Object")));
	EXPECT_EQ(Record.EventName, FString(TEXT("Object")));
	EXPECT_EQ(Record.FindField(TEXT("Id"))->AsUInt64(), FObjectTrace::GetObjectId(Object.Get()));
	EXPECT_EQ(Record.FindField(TEXT("ClassPath"))->AsString(), FString(TEXT("/Script/Native.TraceTestObject")));
	EXPECT_EQ(Record.FindField(TEXT("Path"))->AsString(), Object->GetPathName());
}
