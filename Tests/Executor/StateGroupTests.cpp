// The instance's state groups on their own: the trace buffer's storage, the callback queue's batch and the resource table's holders.

#include "BtInstanceState.h"

#include <gtest/gtest.h>

namespace
{
	/** One tick of Count records without detail, after the buffer was readied for it. */
	void RecordTick(FBtTraceBuffer& Buffer, int32 Count)
	{
		// BeginTick clears the last tick and is also where storage is trimmed, so a trim shows in
		// Max() on the tick after the history calls for it.
		Buffer.BeginTick();
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Buffer.Append(FBtTraceRecord{}, FStringView());
		}
	}
}

TEST(TraceBuffer, DetailsLieBackToBackAndANewTickStartsEmptyWithNothingDropped)
{
	FBtTraceBuffer Buffer;
	Buffer.Append(FBtTraceRecord{}, u"first");
	Buffer.Append(FBtTraceRecord{}, FStringView());
	Buffer.Append(FBtTraceRecord{}, u"second");
	// Three records are already stored, so this loop of MaxRecordsPerTick appends fills the buffer
	// and its last three are dropped.
	for (int32 Index = 0; Index < FBtTraceBuffer::MaxRecordsPerTick; ++Index)
	{
		Buffer.Append(FBtTraceRecord{}, u"dropped");
	}
	ASSERT_EQ(Buffer.Records.Num(), FBtTraceBuffer::MaxRecordsPerTick);
	EXPECT_EQ(Buffer.DroppedTraceEvents(), 3);
	EXPECT_EQ(FString(Buffer.Detail(Buffer.Records[0])), TEXT("first"));
	// A record appended without text still answers Detail with an empty view, and it does not
	// shift the text stored for the next record.
	EXPECT_TRUE(Buffer.Detail(Buffer.Records[1]).empty());
	EXPECT_EQ(FString(Buffer.Detail(Buffer.Records[2])), TEXT("second"));

	Buffer.BeginTick();
	EXPECT_EQ(Buffer.Records.Num(), 0);
	EXPECT_EQ(Buffer.Details.Len(), 0);
	EXPECT_EQ(Buffer.DroppedTraceEvents(), 0);
	// BeginTick emptied the shared text, so the new detail starts at offset 0 instead of behind
	// "first" and "second".
	Buffer.Append(FBtTraceRecord{}, u"again");
	EXPECT_EQ(Buffer.TextSpans[Buffer.Records[0].Detail].Offset, 0) << "details of an earlier tick take no room";
}

TEST(TraceBuffer, StorageShrinksAfterAnOutlierTickButNotWhileTicksAlternate)
{
	FBtTraceBuffer Buffer;
	RecordTick(Buffer, 200);
	// Max() is the allocated room and not the number of records, which makes a kept or trimmed
	// allocation visible.
	const int32 OutlierRoom = Buffer.Records.Max();

	// Two ticks of history: the room stays until two small ticks have followed the outlier.
	RecordTick(Buffer, 4);
	EXPECT_EQ(Buffer.Records.Max(), OutlierRoom);
	RecordTick(Buffer, 4);
	EXPECT_EQ(Buffer.Records.Max(), OutlierRoom);
	// This tick begins with 4 and 4 as its two ticks of history. The 200 has left the history, so
	// BeginTick gives the room back.
	RecordTick(Buffer, 4);
	EXPECT_LT(Buffer.Records.Max(), OutlierRoom);

	// A trace alternating between two sizes keeps room for the larger one and never reallocates.
	RecordTick(Buffer, 100);
	// The address stands for the allocation: a trim at a small tick followed by regrowth at the
	// next large one could move it.
	const FBtTraceRecord* const Storage = Buffer.Records.GetData();
	for (int32 Tick = 0; Tick < 6; ++Tick)
	{
		// Even ticks store 4 records and odd ones 100, so a 100 is within the two ticks of history
		// whenever a tick begins.
		RecordTick(Buffer, Tick % 2 == 0 ? 4 : 100);
	}
	EXPECT_EQ(Buffer.Records.GetData(), Storage);
}

TEST(TraceBuffer, TrimmedStorageRegrowsToTheBoundKeepingItsRecordsAndCountsOnlyWhatPassesIt)
{
	FBtTraceBuffer Buffer;
	RecordTick(Buffer, 200);
	for (int32 Tick = 0; Tick < 3; ++Tick)
	{
		RecordTick(Buffer, 4);
	}
	// The trim goes down to exactly what the quiet ticks stored, so the appends below have to grow
	// the storage from 4 up to the bound.
	ASSERT_EQ(Buffer.Records.Max(), 4);

	Buffer.BeginTick();
	for (int32 Index = 0; Index < FBtTraceBuffer::MaxRecordsPerTick + 5; ++Index)
	{
		// Activation and Occurrence both carry the index, so a record that is lost, doubled or
		// moved out of order during growth shows up below.
		Buffer.Append(FBtTraceRecord::Make(Index, Index, EBtTraceKind::Tick, EBtResult::Running, EBtExitReason::Succeeded), FStringView());
	}
	ASSERT_EQ(Buffer.Records.Num(), FBtTraceBuffer::MaxRecordsPerTick);
	EXPECT_EQ(Buffer.DroppedTraceEvents(), 5);
	for (int32 Index = 0; Index < FBtTraceBuffer::MaxRecordsPerTick; ++Index)
	{
		ASSERT_EQ(Buffer.Records[Index].Activation, Index) << "every growth moves the stored records over in order";
		ASSERT_EQ(Buffer.Records[Index].Occurrence, Index);
	}

	Buffer.BeginTick();
	EXPECT_EQ(Buffer.DroppedTraceEvents(), 0);
	EXPECT_EQ(Buffer.Records.Num(), 0);
}

TEST(TraceBuffer, ATrimShrinksATypedListOnlyToWhatTheQuietTicksStillStore)
{
	FBtTraceBuffer Buffer;
	// Appends records whose detail is a number. These go to the typed Numbers list, which has room
	// of its own beside the records.
	const auto RecordNumbers = [&Buffer](int32 Count) {
		Buffer.BeginTick();
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Buffer.Append(FBtTraceRecord{}, FBtTraceNumber{double(Index), "%.9g"});
		}
	};
	RecordNumbers(200);
	const int32 BusyRoom = Buffer.TypedDetails().Numbers.Max();
	RecordNumbers(1);
	RecordNumbers(1);
	// The third BeginTick after the busy tick sees two ticks of one number each and trims. Nothing
	// is appended afterwards, so the room seen below is what the trim left.
	Buffer.BeginTick();
	ASSERT_LT(Buffer.Records.Max(), BusyRoom) << "the records were trimmed";
	ASSERT_NE(Buffer.Typed, nullptr);
	EXPECT_LT(Buffer.Typed->Numbers.Max(), BusyRoom);
	EXPECT_GE(Buffer.Typed->Numbers.Max(), 1) << "a quiet tick's number still has room after the trim";
}

TEST(CallbackQueue, TakingTheBatchDropsThePreviousOneAndStartsTheEventCountOver)
{
	FBtCallbackQueue Queue;
	FBtActivationToken First;
	First.Occurrence = 1;
	// Answers and events share one list and keep their order, but QueuedEventCount counts the
	// event alone.
	Queue.AddAnswer(First, EBtResult::Success, false);
	Queue.AddEvent(FBtEvent());
	EXPECT_EQ(Queue.QueuedEventCount, 1);

	// Moves the queued callbacks into EventBatch and leaves the queue empty, ready for callbacks
	// that arrive while the batch is delivered.
	Queue.TakeBatch();
	ASSERT_EQ(Queue.EventBatch.Num(), 2);
	EXPECT_EQ(Queue.EventBatch[0].Token.Occurrence, 1);
	EXPECT_TRUE(Queue.EventBatch[1].bEvent);
	EXPECT_TRUE(Queue.Callbacks.IsEmpty());
	EXPECT_EQ(Queue.QueuedEventCount, 0);

	FBtActivationToken Second;
	Second.Occurrence = 2;
	Queue.AddAnswer(Second, EBtResult::Running, true);
	Queue.TakeBatch();
	ASSERT_EQ(Queue.EventBatch.Num(), 1) << "the batch delivered last tick is not delivered again";
	EXPECT_TRUE(Queue.EventBatch[0].bAcknowledge);
}

TEST(CallbackQueue, RoomForEventsEndsAtEitherBound)
{
	FBtCallbackQueue Events;
	for (int32 Index = 0; Index < FBtCallbackQueue::MaxEventsPerTick; ++Index)
	{
		ASSERT_TRUE(Events.HasRoomForEvent());
		Events.AddEvent(FBtEvent());
	}
	EXPECT_FALSE(Events.HasRoomForEvent());
	// The bound on events is separate from the bound on the whole queue, so answers still fit
	// after events are refused.
	EXPECT_FALSE(Events.IsFull());

	FBtCallbackQueue Answers;
	for (int32 Index = 0; Index < FBtCallbackQueue::MaxCallbacks; ++Index)
	{
		Answers.AddAnswer(FBtActivationToken(), EBtResult::Success, false);
	}
	EXPECT_TRUE(Answers.IsFull());
	// No event was queued here: the answers alone used up MaxCallbacks, which closes the queue to
	// events too.
	EXPECT_FALSE(Answers.HasRoomForEvent());
	Answers.Reset();
	EXPECT_FALSE(Answers.IsFull());
	EXPECT_TRUE(Answers.HasRoomForEvent());
}

TEST(ResourceTable, ANameIsHeldByOneActivationAndOnlyThatActivationReleasesIt)
{
	const FName Door(TEXT("Door"));
	FBtResourceTable Table;
	FBtActivationToken Holder;
	Holder.Occurrence = 3;
	Holder.Activation = 7;
	// Claim returns null on success and otherwise the token of the activation that holds the name.
	EXPECT_EQ(Table.Claim(Door, Holder), nullptr);

	FBtActivationToken Other = Holder;
	Other.Occurrence = 4;
	const FBtActivationToken* const Conflict = Table.Claim(FName(TEXT("door")), Other);
	ASSERT_NE(Conflict, nullptr) << "names compare case-insensitively";
	EXPECT_EQ(Conflict->Occurrence, 3);

	// A later activation of the same occurrence, or another occurrence, leaves the claim alone.
	EXPECT_FALSE(Table.Release(Door, 3, 8));
	// The holder is occurrence 3, activation 7. Release needs both numbers to match, so 3/8 and
	// 4/7 each fail on one of them.
	EXPECT_FALSE(Table.Release(Door, 4, 7));
	EXPECT_FALSE(Table.IsEmpty());
	EXPECT_TRUE(Table.Release(Door, 3, 7));
	EXPECT_TRUE(Table.IsEmpty());
	// The claim that was refused above succeeds once the holder has released the name.
	EXPECT_EQ(Table.Claim(Door, Other), nullptr);
}
