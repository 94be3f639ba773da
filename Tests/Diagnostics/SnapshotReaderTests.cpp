// The reading side: reassembly from memory records and trace files, and what it reports.

#include "BtDiagnosticsTestSupport.h"
#include "BtSnapshotReaderTestSupport.h"
#include "Trace/FileTraceSink.h"

#include <filesystem>
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <unistd.h>

using BtSnapshotSamples::DescribeDifference;

namespace
{
	// Infos and Snapshots are filled together by the delivery callback, so one index describes the
	// same packet in both. Problems grows on its own and keeps no packet info.
	struct FReceived
	{
		TArray<FBtSnapshotPacketInfo> Infos;
		TArray<FBtDebugSnapshot> Snapshots;
		TArray<EBtSnapshotReadProblem> Problems;
	};

	// Both callbacks hold a reference to Received, so it has to outlive the reader; every test
	// declares it first.
	FBtSnapshotReader MakeReader(FReceived& Received)
	{
		return FBtSnapshotReader(
			[&Received](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) {
				Received.Infos.Add(Info);
				Received.Snapshots.Add(Snapshot);
			},
			[&Received](const FBtSnapshotPacketInfo&, EBtSnapshotReadProblem Problem) { Received.Problems.Add(Problem); });
	}

	// The process id keeps test processes running at the same time off each other's files, and
	// Name separates the files within one process. The caller removes the file.
	FString TemporaryTracePath(const char* Name)
	{
		const std::filesystem::path Path =
			std::filesystem::temp_directory_path() / ("kx-snapshots-" + std::to_string(::getpid()) + "-" + Name + ".kxtrace");
		return FString(Path.string().c_str());
	}
}

TEST_F(FSnapshotTraceTest, SnapshotsRoundTripThroughATraceFileAndTheReader)
{
	const FString Path = TemporaryTracePath("roundtrip");
	const FBtDebugSnapshot Sent[] = {BtSnapshotSamples::MakeSequenceTreeSnapshot(), BtSnapshotSamples::MakeScriptsSnapshot()};
	{
		FFileTraceSink File(Path);
		ASSERT_TRUE(File.IsOpen());
		FTraceSinks::Add(&File);
		Emit(Sent[0]);
		Emit(Sent[1]);
		File.Close();
		// Asked after Close and before the file is read back, so a failed write shows up here and
		// not as a reader problem.
		ASSERT_FALSE(File.HasError());
	}
	// Encoding the first sample again gives the size its packet must announce, checked below
	// against Total, and proves that its delivery takes real reassembly.
	TArray<uint8> BigPacket;
	ASSERT_TRUE(FBtDebugCapture::Encode(Sent[0], BigPacket));
	ASSERT_GT(BigPacket.Num(), 4 * FBtDebugCapture::ChunkBytes) << "the sample spans several chunks";

	FReceived Received;
	FBtSnapshotReader Reader = MakeReader(Received);
	EXPECT_TRUE(Reader.ReadTraceFile(Path));
	// Removed before the ASSERT lines, which leave the function on failure and would leave the
	// file behind.
	std::filesystem::remove(Path.ToUTF8());

	ASSERT_EQ(Received.Snapshots.Num(), 2);
	EXPECT_TRUE(Received.Problems.IsEmpty());
	for (int32 Index = 0; Index < 2; ++Index)
	{
		EXPECT_EQ(DescribeDifference(Received.Snapshots[Index], Sent[Index]), "") << Index;
		EXPECT_EQ(Received.Infos[Index].OwnerId, FObjectTrace::GetObjectId(Owner.Get()));
		EXPECT_EQ(Received.Infos[Index].ComponentId, FObjectTrace::GetObjectId(Component.Get()));
		EXPECT_NE(Received.Infos[Index].Cycle, 0u);
	}
	EXPECT_EQ(Received.Infos[0].Total, uint32(BigPacket.Num()));
	EXPECT_EQ(Received.Infos[1].Packet, Received.Infos[0].Packet + 1);
	EXPECT_EQ(Reader.GetDecodedPackets(), 2);
	EXPECT_EQ(Reader.GetPendingPackets(), 0);
}

TEST_F(FSnapshotTraceTest, ACutTraceFileDeliversWhatItHoldsAndReportsTheRest)
{
	const FString Path = TemporaryTracePath("cut");
	{
		// Uncompressed, so the bytes cut off the end below belong to the last record alone and the
		// first snapshot stays readable.
		FFileTraceSink File(Path, ETraceFileCompression::None);
		FTraceSinks::Add(&File);
		Emit(FBtDebugSnapshot());
		Emit(MakeSnapshotOfPacketSize(100000));
	}
	const std::string NativePath = Path.ToUTF8();
	// This test never calls Close, so the size is taken only after the block above has destroyed
	// the sink.
	std::filesystem::resize_file(NativePath, std::filesystem::file_size(NativePath) - 10);

	FReceived Received;
	FBtSnapshotReader Reader = MakeReader(Received);
	EXPECT_FALSE(Reader.ReadTraceFile(Path)) << "the last record is cut short";
	std::filesystem::remove(NativePath);
	EXPECT_EQ(Received.Snapshots.Num(), 1);
	// The test never calls Finish: ReadTraceFile itself reports the packet still waiting when the
	// file ends.
	EXPECT_EQ(Received.Problems, TArray<EBtSnapshotReadProblem>{EBtSnapshotReadProblem::Incomplete});

	FReceived Missing;
	FBtSnapshotReader MissingFile = MakeReader(Missing);
	EXPECT_FALSE(MissingFile.ReadTraceFile(TemporaryTracePath("absent")));
}

namespace
{
	/** The three chunks of one 100000-byte packet, number Packet. */
	struct FThreeChunks
	{
		// The chunks view this array instead of copying it, so they are valid only while this
		// object lives, and a change to Bytes shows through them.
		TArray<uint8> Bytes;
		FBtSnapshotChunk Chunks[3];

		explicit FThreeChunks(uint64 Packet)
		{
			EXPECT_TRUE(FBtDebugCapture::Encode(MakeSnapshotOfPacketSize(100000), Bytes));
			for (int32 Index = 0; Index < 3; ++Index)
			{
				Chunks[Index] = MakeSenderChunk(Bytes, Packet, Index);
			}
		}
	};
}

TEST(SnapshotReader, ReassemblesInAnyOrderAndCountsWhatItCannotDecode)
{
	struct FCase
	{
		const char* Name;
		// The packets a case builds are destroyed when Feed returns, before the loop below calls
		// Finish.
		std::function<void(FBtSnapshotReader&)> Feed;
		// In order: decoded, malformed, incomplete, undecodable.
		FReaderCounts Expected;
	};
	const FCase Cases[] = {
		{"in order",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 // The comma operator evaluates left to right, so the chunks arrive in the order
			 // written.
			 R.AddChunk(P.Chunks[0]), R.AddChunk(P.Chunks[1]), R.AddChunk(P.Chunks[2]);
		 },
		 {1, 0, 0, 0}},
		{"out of order",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 R.AddChunk(P.Chunks[2]), R.AddChunk(P.Chunks[0]), R.AddChunk(P.Chunks[1]);
		 },
		 {1, 0, 0, 0}},
		{"two packets interleaved",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1), Q(2);
			 R.AddChunk(P.Chunks[0]), R.AddChunk(Q.Chunks[0]), R.AddChunk(Q.Chunks[1]), R.AddChunk(P.Chunks[1]);
			 R.AddChunk(P.Chunks[2]), R.AddChunk(Q.Chunks[2]);
		 },
		 {2, 0, 0, 0}},
		{"a chunk missing",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 R.AddChunk(P.Chunks[0]), R.AddChunk(P.Chunks[2]);
		 },
		 {0, 0, 1, 0}},
		{"a corrupted packet",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 // Changed after the chunks were made, yet they carry it, since they view Bytes. All
			 // three fit together, so the packet completes and fails only in decoding:
			 // undecodable, not malformed.
			 P.Bytes[4] = 9; // schema version
			 R.AddChunk(P.Chunks[0]), R.AddChunk(P.Chunks[1]), R.AddChunk(P.Chunks[2]);
		 },
		 {0, 0, 0, 1}},
		{"a chunk delivered twice",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 R.AddChunk(P.Chunks[0]), R.AddChunk(P.Chunks[0]), R.AddChunk(P.Chunks[1]), R.AddChunk(P.Chunks[2]);
		 },
		 {1, 1, 0, 0}},
		{"an overlapping chunk",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 FBtSnapshotChunk Overlap = P.Chunks[1];
			 // Now starts on the last byte of chunk 0, which arrives first. The overlap is refused
			 // whole, so the real chunk 1 still finds its place free and the packet decodes.
			 Overlap.Offset -= 1;
			 R.AddChunk(P.Chunks[0]), R.AddChunk(Overlap), R.AddChunk(P.Chunks[1]), R.AddChunk(P.Chunks[2]);
		 },
		 {1, 1, 0, 0}},
		{"a chunk that disagrees on its packet's size or cycle",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 FBtSnapshotChunk OtherTotal = P.Chunks[1];
			 OtherTotal.Info.Total += 1;
			 FBtSnapshotChunk OtherCycle = P.Chunks[1];
			 OtherCycle.Info.Cycle += 1;
			 // Chunk 0 comes first and sets the size and cycle that later chunks must match. Each
			 // mismatch costs one malformed chunk and leaves the waiting packet intact.
			 R.AddChunk(P.Chunks[0]), R.AddChunk(OtherTotal), R.AddChunk(OtherCycle), R.AddChunk(P.Chunks[1]), R.AddChunk(P.Chunks[2]);
		 },
		 {1, 2, 0, 0}},
		{"chunks outside any packet",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 FBtSnapshotChunk PastTheEnd = P.Chunks[2];
			 // The last chunk ends exactly at Total, so moving it by one puts its final byte
			 // outside the packet.
			 PastTheEnd.Offset += 1;
			 FBtSnapshotChunk Empty = P.Chunks[2];
			 Empty.Data = TArrayView<const uint8>();
			 FBtSnapshotChunk TooLarge = P.Chunks[0];
			 TooLarge.Info.Total = uint32(FBtDebugCapture::MaxPacketBytes) + 1;
			 // None of the three may open a packet: Finish would otherwise report it and the
			 // incomplete count would not be 0.
			 R.AddChunk(PastTheEnd), R.AddChunk(Empty), R.AddChunk(TooLarge);
		 },
		 {0, 3, 0, 0}},
		{"a record without all fields",
		 [](FBtSnapshotReader& R) {
			 FTraceEventRecord Record;
			 Record.LoggerName = TEXT("KXBehaviorTree");
			 Record.EventName = TEXT("Snapshot");
			 Record.Fields.Add({FString(TEXT("Packet")), FTraceFieldValue(uint64(1))});
			 // The result tells whether the event is the reader's own, not whether it was usable:
			 // this record lacks most fields, so it returns true and counts as malformed.
			 EXPECT_TRUE(R.AddRecord(Record));
			 Record.EventName = TEXT("Other");
			 EXPECT_FALSE(R.AddRecord(Record)) << "other events are not the reader's";
		 },
		 {0, 1, 0, 0}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FReceived Received;
		FBtSnapshotReader Reader = MakeReader(Received);
		Case.Feed(Reader);
		// Turns packets still waiting into incomplete ones; without it the case with a missing
		// chunk would report nothing.
		Reader.Finish();
		const FReaderCounts Counts = FReaderCounts::Of(Reader);
		EXPECT_EQ(Counts, Case.Expected);
		// Each counted problem must reach the callback exactly once.
		EXPECT_EQ(Received.Problems.Num(), Counts.Malformed + Counts.Incomplete + Counts.Undecodable);
		EXPECT_EQ(Received.Snapshots.Num(), Counts.Decoded);
	}
}

TEST(SnapshotReader, HoldsABoundedNumberOfWaitingPacketsAndReportsTheOldestFirst)
{
	FReceived Received;
	TArray<uint64> Incomplete;
	FBtSnapshotReader Reader(nullptr, [&](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) {
		EXPECT_EQ(Problem, EBtSnapshotReadProblem::Incomplete);
		Incomplete.Add(Info.Packet);
	});
	for (uint64 Packet = 1; Packet <= uint64(FBtSnapshotReader::MaxPendingPackets) + 2; ++Packet)
	{
		FThreeChunks Chunks(Packet);
		// Only the first of three chunks is sent, so no packet can complete and free its place.
		// The two packets past the bound push out 1 and 2.
		Reader.AddChunk(Chunks.Chunks[0]);
	}
	EXPECT_EQ(Incomplete, (TArray<uint64>{1, 2})) << "reported while the stream goes on";
	EXPECT_EQ(Reader.GetPendingPackets(), FBtSnapshotReader::MaxPendingPackets);
	Reader.Finish();
	// The two evicted earlier plus all those Finish gives up on.
	EXPECT_EQ(Reader.GetIncompletePackets(), FBtSnapshotReader::MaxPendingPackets + 2);
	EXPECT_EQ(Reader.GetPendingPackets(), 0);
}

TEST(SnapshotReader, APacketSplitIntoMoreRunsThanASenderMakesIsRefusedChunkByChunk)
{
	// A sender's chunks make at most MaxRunsPerPacket separate runs, in whatever order they come;
	// one-byte chunks at every other offset make more, and each one past the bound is refused.
	static uint8 Data[1] = {};
	FBtSnapshotReader Reader(nullptr);
	const int32 Extra = 3;
	for (int32 Index = 0; Index < FBtSnapshotReader::MaxRunsPerPacket + Extra; ++Index)
	{
		FBtSnapshotChunk Chunk;
		Chunk.Info = {77, 5, 6, 1, 1000};
		// Offsets 0, 2, 4 and so on never touch, so each byte is a run of its own. The last one, 2
		// * (MaxRunsPerPacket + 2), must stay below the announced 1000, or chunks would be refused
		// for lying outside the packet instead.
		Chunk.Offset = uint32(2 * Index);
		Chunk.Data = TArrayView<const uint8>(Data, 1);
		Reader.AddChunk(Chunk);
	}
	EXPECT_EQ(Reader.GetMalformedChunks(), Extra);
	EXPECT_EQ(Reader.GetPendingPackets(), 1) << "the packet itself waits on";

	// Reversed, the sender's own chunks are still one packet.
	TArray<uint8> Bytes;
	ASSERT_TRUE(FBtDebugCapture::Encode(MakeSnapshotOfPacketSize(1000000), Bytes));
	// Subtracting 1 before dividing gives the last chunk's index even when the size is an exact
	// multiple: 2 * ChunkBytes bytes start at index 1, not at an empty chunk 2. Packet number 2 is
	// used because packet 1 is still waiting.
	for (int32 Index = (Bytes.Num() - 1) / FBtDebugCapture::ChunkBytes; Index >= 0; --Index)
	{
		Reader.AddChunk(MakeSenderChunk(Bytes, 2, Index));
	}
	EXPECT_EQ(Reader.GetDecodedPackets(), 1);
}

TEST(SnapshotReader, PiecesOfAnySizeInAnyOrderReassembleTheSentPacket)
{
	// Pieces of random sizes, shuffled, two packets interleaved: runs are started, extended by the
	// piece that follows them, and put in order when the last byte arrives.
	const FBtDebugSnapshot Sent = MakeSnapshotOfPacketSize(300000);
	TArray<uint8> Bytes;
	ASSERT_TRUE(FBtDebugCapture::Encode(Sent, Bytes));
	for (const uint32 Seed : {1u, 2u, 3u, 4u, 5u})
	{
		SCOPED_TRACE(Seed);
		// The fixed seed makes a failure repeatable with the same standard library; another
		// library's distribution and shuffle may give different pieces.
		std::mt19937 Random(Seed);
		std::vector<FBtSnapshotChunk> Chunks;
		for (const uint64 Packet : {uint64(1), uint64(2)})
		{
			// Cut points: MaxRunsPerPacket - 1 of them, so the pieces never exceed the run bound.
			std::vector<int32> Cuts{0, Bytes.Num()};
			for (int32 Index = 0; Index + 1 < FBtSnapshotReader::MaxRunsPerPacket; ++Index)
			{
				Cuts.push_back(std::uniform_int_distribution<int32>(1, Bytes.Num() - 1)(Random));
			}
			std::sort(Cuts.begin(), Cuts.end());
			// Equal cuts would make an empty piece, which the reader counts as malformed. Cuts 0,
			// 7, 7, 20 become 0, 7, 20, giving pieces of 7 and 13 bytes.
			Cuts.erase(std::unique(Cuts.begin(), Cuts.end()), Cuts.end());
			for (size_t Index = 0; Index + 1 < Cuts.size(); ++Index)
			{
				FBtSnapshotChunk Chunk;
				Chunk.Info = {77, 5, 6, Packet, uint32(Bytes.Num())};
				Chunk.Offset = uint32(Cuts[Index]);
				// Both packets view the same Bytes, which must stay unchanged until the last
				// AddChunk.
				Chunk.Data = TArrayView<const uint8>(Bytes.GetData() + Cuts[Index], Cuts[Index + 1] - Cuts[Index]);
				Chunks.push_back(Chunk);
			}
		}
		// Shuffling the pieces of both packets in one list is what interleaves them.
		std::shuffle(Chunks.begin(), Chunks.end(), Random);
		TArray<FBtDebugSnapshot> Received;
		FBtSnapshotReader Reader([&Received](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Snapshot) { Received.Add(Snapshot); });
		for (const FBtSnapshotChunk& Chunk : Chunks)
		{
			Reader.AddChunk(Chunk);
		}
		Reader.Finish();
		EXPECT_EQ(FReaderCounts::Of(Reader), (FReaderCounts{2, 0, 0, 0}));
		for (const FBtDebugSnapshot& Snapshot : Received)
		{
			EXPECT_EQ(BtSnapshotSamples::DescribeDifference(Snapshot, Sent), "");
		}
	}
}
