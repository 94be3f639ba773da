// Emit: the channel test, the filter (also as a capturing instance meets it), object records, chunking and the reduced packet.

#include "BtDiagnosticsTestSupport.h"
#include "BtTestNodes.h"
#include "Controls/BtBuiltinControls.h"
#include "Debug/BtSnapshotReader.h"

#include <thread>

using BtSnapshotSamples::DescribeDifference;

namespace
{
	/** The packet sent by the chunks, decoded; fails the test when there is not exactly one. */
	FBtDebugSnapshot DecodeStream(const FMemoryTraceSink& Sink)
	{
		FBtDebugSnapshot Result;
		int32 Packets = 0;
		// The snapshot is copied out because it is handed to the callback by reference. With more
		// than one packet the last one decoded stays in Result, with none Result stays a default
		// snapshot.
		FBtSnapshotReader Reader([&](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Snapshot) {
			Result = Snapshot;
			++Packets;
		});
		// Every record goes in, the Object records sent ahead of the chunks included. The reader
		// has to pass over those without counting them as malformed.
		for (const FTraceEventRecord& Record : Sink.GetEvents())
		{
			Reader.AddRecord(Record);
		}
		// The counts are read after Finish, once the reader knows that no further chunk will
		// arrive to complete a packet.
		Reader.Finish();
		EXPECT_EQ(Packets, 1);
		// None of the three counts can make up for another, so a sum of 0 means that each is 0.
		// These checks do not end the calling test, which still gets Result and goes on comparing.
		EXPECT_EQ(Reader.GetIncompletePackets() + Reader.GetUndecodablePackets() + Reader.GetMalformedChunks(), 0);
		return Result;
	}
}

// The 100000 bytes split into 48000 + 48000 + 4000, so the expected chunk offsets are 0, 48000 and
// 96000. The packet is also encoded here separately, which gives the test the exact bytes to hold
// the attachments against.
TEST_F(FSnapshotTraceTest, A100000BytePacketTravelsAsThreeChunksOfOnePacket)
{
	const FBtDebugSnapshot Snapshot = MakeSnapshotOfPacketSize(100000);
	TArray<uint8> Packet;
	ASSERT_TRUE(FBtDebugCapture::Encode(Snapshot, Packet));
	ASSERT_EQ(Packet.Num(), 100000);

	Emit(Snapshot);
	const TArray<const FTraceEventRecord*> Chunks = GetChunks();
	ASSERT_EQ(Chunks.Num(), 3);
	const uint32 Offsets[] = {0, 48000, 96000};
	const int32 Sizes[] = {48000, 48000, 4000};
	// Packet numbers run on from packet to packet, so the test reads the current one instead of
	// assuming a value. It is a copy and stays usable after the sink is reset below.
	const uint64 PacketNumber = Field64(*Chunks[0], TEXT("Packet"));
	for (int32 Index = 0; Index < 3; ++Index)
	{
		const FTraceEventRecord& Chunk = *Chunks[Index];
		EXPECT_EQ(Chunk.ChannelName, FString(TEXT("KXBehaviorTreeChannel")));
		// The fixed part: four u64 and two u32 fields, 40 bytes, in this order.
		ASSERT_EQ(Chunk.Fields.Num(), 6);
		const TCHAR* const Names[] = {TEXT("Cycle"), TEXT("OwnerId"), TEXT("ComponentId"), TEXT("Packet"), TEXT("Offset"), TEXT("Total")};
		for (int32 Field = 0; Field < 6; ++Field)
		{
			EXPECT_EQ(Chunk.Fields[Field].Name, FString(Names[Field]));
			// Fields 0 to 3 are the four 64-bit ones; Offset and Total, at 4 and 5, are 32-bit.
			EXPECT_EQ(Chunk.Fields[Field].Value.GetType(), Field < 4 ? ETraceFieldType::UInt64 : ETraceFieldType::UInt32);
		}
		EXPECT_EQ(Field64(Chunk, TEXT("Cycle")), Field64(*Chunks[0], TEXT("Cycle")));
		EXPECT_EQ(Field64(Chunk, TEXT("OwnerId")), FObjectTrace::GetObjectId(Owner.Get()));
		EXPECT_EQ(Field64(Chunk, TEXT("ComponentId")), FObjectTrace::GetObjectId(Component.Get()));
		EXPECT_EQ(Field64(Chunk, TEXT("Packet")), PacketNumber);
		EXPECT_EQ(Field32(Chunk, TEXT("Offset")), Offsets[Index]);
		EXPECT_EQ(Field32(Chunk, TEXT("Total")), 100000u);
		// The size has to be asserted before the bytes are compared: std::equal gets no end for
		// the packet side and reads as many bytes as the attachment holds. For the last chunk that
		// is 96000 + 4000, exactly the end of Packet.
		ASSERT_EQ(Chunk.Attachment.Num(), Sizes[Index]);
		EXPECT_TRUE(std::equal(Chunk.Attachment.begin(), Chunk.Attachment.end(), Packet.GetData() + Offsets[Index]));
	}

	Sink.Reset();
	Emit(FBtDebugSnapshot());
	ASSERT_EQ(GetChunks().Num(), 1) << "a small packet is one chunk";
	// The number goes up by one for a packet, not for a chunk: three chunks were sent since
	// PacketNumber was read, yet the next packet is PacketNumber + 1.
	EXPECT_EQ(Field64(*GetChunks()[0], TEXT("Packet")), PacketNumber + 1);
}

TEST_F(FSnapshotTraceTest, OwnerAndComponentAreReportedToTheObjectTraceBeforeThePacket)
{
	Emit(FBtDebugSnapshot());
	const TArray<FTraceEventRecord>& Events = Sink.GetEvents();
	// One Emit gives two object records and one chunk. The chunk carries the same two ids, so
	// whoever reads the stream in order has met both objects before a packet refers to them. The
	// assertion also protects the indexing below.
	ASSERT_EQ(Events.Num(), 3);
	EXPECT_EQ(Events[0].EventName, FString(TEXT("Object")));
	EXPECT_EQ(Events[0].FindField(TEXT("Id"))->AsUInt64(), FObjectTrace::GetObjectId(Owner.Get()));
	EXPECT_EQ(Events[1].EventName, FString(TEXT("Object")));
	EXPECT_EQ(Events[1].FindField(TEXT("Id"))->AsUInt64(), FObjectTrace::GetObjectId(Component.Get()));
	EXPECT_EQ(Events[2].EventName, FString(TEXT("Snapshot")));
}

TEST_F(FSnapshotTraceTest, NothingIsSentWhileTheChannelIsOffOrFromAnotherThread)
{
	SnapshotChannel.SetEnabled(false);
	EXPECT_FALSE(FBtDebugCapture::IsTracing());
	Emit(FBtDebugSnapshot());
	EXPECT_TRUE(Sink.GetEvents().IsEmpty());

	// With the channel on again, silence in the second half can only come from the thread that
	// calls Emit.
	SnapshotChannel.SetEnabled(true);
	// Starts as false, so that reading true afterwards proves the thread ran and saw the channel
	// enabled.
	bool bTracingSeenElsewhere = false;
	// The join has to come before the checks: the flag is a plain bool and the sink is read
	// without a lock, so the thread must have ended first.
	std::thread([&] {
		bTracingSeenElsewhere = FBtDebugCapture::IsTracing();
		Emit(FBtDebugSnapshot());
	}).join();
	EXPECT_TRUE(bTracingSeenElsewhere) << "the channel state is readable from any thread";
	EXPECT_TRUE(Sink.GetEvents().IsEmpty()) << "Emit belongs to the game thread";
}

TEST_F(FSnapshotTraceTest, TheFilterMatchesOwnerThenComponentInAnyLetterCase)
{
	struct FCase
	{
		const TCHAR* Filter;
		const TCHAR* OwnerName;
		const TCHAR* ComponentName;
		bool bSent;
	};
	const FCase Cases[] = {
		{TEXT("guard"), TEXT("/Game/Arena.Arena:PersistentLevel.GUARD_3"), TEXT("None"), true},
		{TEXT("GuArD"), TEXT("/Game/Arena.Arena:PersistentLevel.guard_3"), TEXT("None"), true},
		{TEXT("guard"), TEXT("/Game/Arena.Arena:PersistentLevel.Archer_1"), TEXT("/Game/Arena.Arena:PersistentLevel.Archer_1.GuardBrain"), true},
		{TEXT("guard"), TEXT("/Game/Arena.Arena:PersistentLevel.Archer_1"), TEXT("/Game/Arena.Arena:PersistentLevel.Archer_1.Brain"), false},
		{TEXT(""), TEXT("/Game/Arena.Arena:PersistentLevel.Archer_1"), TEXT("None"), true},
	};
	for (const FCase& Case : Cases)
	{
		// Emptied for each case, so that the counts below belong to this case alone and not to an
		// earlier one that was sent.
		Sink.Reset();
		Filter->Set(Case.Filter);
		FBtDebugSnapshot Snapshot;
		Snapshot.OwnerName = Case.OwnerName;
		Snapshot.ComponentName = Case.ComponentName;
		Emit(Snapshot);
		EXPECT_EQ(GetChunks().Num(), Case.bSent ? 1 : 0) << "filter \"" << FString(Case.Filter) << "\" on " << FString(Case.OwnerName);
		EXPECT_EQ(Sink.GetEvents().IsEmpty(), !Case.bSent) << "a filtered snapshot reports no objects either";
	}
}

TEST_F(FSnapshotTraceTest, ASnapshotBeyondThePacketLimitsSendsTheReducedPacket)
{
	// Both names are over the 1024 characters a packet name may have, by 1 and by 6. That makes
	// Encode fail and leaves Emit with the reduced packet.
	FBtDebugSnapshot Oversized = BtSnapshotSamples::MakeScriptsSnapshot();
	Oversized.OwnerName = FString(std::u16string(1025, u'o'));
	Oversized.ComponentName = FString(std::u16string(1030, u'c'));
	Oversized.Error = FString(std::u16string(1000, u'e'));
	Oversized.TotalNodes = 600;
	Oversized.DroppedNodes = 88;
	Oversized.DroppedEvents = 4;
	Oversized.Events.SetNum(3);
	TArray<uint8> Bytes;
	ASSERT_FALSE(FBtDebugCapture::Encode(Oversized, Bytes));

	Emit(Oversized);
	const FBtDebugSnapshot Sent = DecodeStream(Sink);
	// Starting from a copy means that whatever is not overwritten below, TotalNodes = 600 among
	// it, has to survive the reduction unchanged.
	FBtDebugSnapshot Expected = Oversized;
	Expected.OwnerName = FString(std::u16string(1024, u'o'));
	Expected.ComponentName = FString(std::u16string(1024, u'c'));
	// The error text is cut to 900 characters before the 58 characters of the notice are added.
	// The result has 958, so the notice itself is never cut off.
	Expected.Error = FString(std::u16string(900, u'e')) + TEXT(" Diagnostic packet exceeded its bounds; node data omitted.");
	// All 600 nodes count as dropped, the 88 that were missing already included; they are not
	// added a second time.
	Expected.DroppedNodes = 600;
	// Events add up instead: 4 dropped earlier plus the 3 that were still in the list give 7.
	Expected.DroppedEvents = 7;
	Expected.Nodes.Reset();
	Expected.Events.Reset();
	EXPECT_EQ(DescribeDifference(Sent, Expected), "");

	// The common cause, a class path that capture does not cut, keeps the names whole.
	Sink.Reset();
	FBtDebugSnapshot LongClassPath = BtSnapshotSamples::MakeScriptsSnapshot();
	// One character over the limit in a single node is enough to lose the whole node list, while
	// the owner name and the error text pass through uncut.
	LongClassPath.Nodes[1].ClassPath = FString(std::u16string(1025, u'k'));
	Emit(LongClassPath);
	const FBtDebugSnapshot Reduced = DecodeStream(Sink);
	EXPECT_EQ(Reduced.OwnerName, LongClassPath.OwnerName);
	EXPECT_EQ(Reduced.Error, LongClassPath.Error + TEXT(" Diagnostic packet exceeded its bounds; node data omitted."));
	EXPECT_TRUE(Reduced.Nodes.IsEmpty());
	EXPECT_EQ(Reduced.DroppedNodes, LongClassPath.TotalNodes);
}

namespace
{
	/** Turns the snapshot channel off when it receives the first chunk of a packet. */
	class FChannelCutter : public ITraceSink
	{
	public:
		explicit FChannelCutter(FTraceChannel& InChannel) : Channel(InChannel) {}
		void ReceiveEvent(const FTraceEventView& Event) override
		{
			// The object records come first and are ignored. Reacting to them would turn the
			// channel off before any chunk went out, and no packet would be left half sent.
			if (Event.Definition.GetEventName() == TEXT("Snapshot"))
			{
				// This runs inside Emit, between the first chunk and the second, so Emit has to
				// look at the channel again for each chunk to notice it.
				Channel.SetEnabled(false);
			}
		}

	private:
		FTraceChannel& Channel;
	};
}

TEST_F(FSnapshotTraceTest, ChunksAfterTheChannelTurnsOffAreSkippedAndTheReaderSaysSo)
{
	const FBtDebugSnapshot Snapshot = MakeSnapshotOfPacketSize(100000);
	{
		FChannelCutter Cutter(SnapshotChannel);
		FTraceSinks::Add(&Cutter);
		Emit(Snapshot);
	}
	ASSERT_EQ(GetChunks().Num(), 1);
	const uint64 CutPacket = Field64(*GetChunks()[0], TEXT("Packet"));

	SnapshotChannel.SetEnabled(true);
	Emit(Snapshot);
	// The sink was not reset: one chunk of the cut packet plus three of the whole one. The reader
	// below therefore meets the start of one packet followed by another.
	ASSERT_EQ(GetChunks().Num(), 4);
	// Index 1 is the first chunk of the second packet. The cut packet has used up its number,
	// which keeps the two from being joined into one.
	EXPECT_EQ(Field64(*GetChunks()[1], TEXT("Packet")), CutPacket + 1);

	int32 Decoded = 0;
	TArray<uint64> Incomplete;
	FBtSnapshotReader Reader([&](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot&) { ++Decoded; },
		[&](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) {
			EXPECT_EQ(Problem, EBtSnapshotReadProblem::Incomplete);
			Incomplete.Add(Info.Packet);
		});
	for (const FTraceEventRecord& Record : Sink.GetEvents())
	{
		Reader.AddRecord(Record);
	}
	Reader.Finish();
	EXPECT_EQ(Decoded, 1);
	// The cut packet is reported once and by its number, and the whole packet after it still
	// decodes.
	EXPECT_EQ(Incomplete, TArray<uint64>{CutPacket});
}

TEST_F(FSnapshotTraceTest, AFilterThatStartsMatchingSendsEverythingGatheredMeanwhile)
{
	// Capture runs while the filter rules the instance out; the first packet after the filter
	// (or only its letter case) changes to match carries the snapshot as it stands, lists and all.
	const TStrongObjectPtr<UDiagnosticsTestObject> Archer{NewObject<UDiagnosticsTestObject>(GetTransientPackage(), UDiagnosticsTestObject::StaticClass(), FName(TEXT("Archer_1")))};
	BtTest::FTree Tree;
	// The filter looks at the owner's name, so the owner has to be Archer_1 before the tree
	// starts.
	Tree.Context->Owner = Archer.Get();
	Filter->Set(TEXT("guard"));
	ASSERT_TRUE(Tree.Start(BtTest::ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {BtTest::TaskNode(TEXT("A"))})));
	for (int32 Tick = 0; Tick < 20; ++Tick)
	{
		Tree->Tick(0.1);
	}
	EXPECT_TRUE(GetChunks().IsEmpty());
	// Twenty ticks are more than the list keeps, so it stands at its limit of 16. Node 1 is the
	// task A, node 0 the root.
	EXPECT_EQ(Tree->GetDebugSnapshotView().Nodes[1].Observations.Num(), 16) << "the lists filled meanwhile";

	struct FStep
	{
		const TCHAR* Filter;
		bool bSent;
	};
	// The steps go from no match to a match, back to none, to a match in other letter case, and
	// then repeat the same filter.
	const FStep Steps[] = {{TEXT("archer"), true}, {TEXT("guard"), false}, {TEXT("ARCHER"), true}, {TEXT("ARCHER"), true}};
	for (const FStep& Step : Steps)
	{
		Sink.Reset();
		Filter->Set(Step.Filter);
		Tree->Tick(0.1);
		if (!Step.bSent)
		{
			EXPECT_TRUE(GetChunks().IsEmpty()) << FString(Step.Filter);
			// DecodeStream fails the test when there is no packet, so a step that sends nothing
			// must not reach it.
			continue;
		}
		const FBtDebugSnapshot Sent = DecodeStream(Sink);
		// No tick lies between the packet and this comparison, so the live view still holds what
		// was sent.
		EXPECT_EQ(DescribeDifference(Sent, Tree->GetDebugSnapshotView()), "") << FString(Step.Filter);
	}
}
