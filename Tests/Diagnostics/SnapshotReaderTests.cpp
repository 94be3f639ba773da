// The reading side: reassembly from memory records and trace files, and what it reports.

#include "BtDiagnosticsTestSupport.h"
#include "Debug/BtSnapshotReader.h"
#include "Trace/FileTraceSink.h"

#include <filesystem>
#include <functional>

#include <unistd.h>

using BtSnapshotSamples::DescribeDifference;

namespace
{
	struct FReceived
	{
		TArray<FBtSnapshotPacketInfo> Infos;
		TArray<FBtDebugSnapshot> Snapshots;
		TArray<EBtSnapshotReadProblem> Problems;
	};

	FBtSnapshotReader MakeReader(FReceived& Received)
	{
		return FBtSnapshotReader(
			[&Received](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) {
				Received.Infos.Add(Info);
				Received.Snapshots.Add(Snapshot);
			},
			[&Received](const FBtSnapshotPacketInfo&, EBtSnapshotReadProblem Problem) { Received.Problems.Add(Problem); });
	}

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
		ASSERT_FALSE(File.HasError());
	}
	TArray<uint8> BigPacket;
	ASSERT_TRUE(FBtDebugCapture::Encode(Sent[0], BigPacket));
	ASSERT_GT(BigPacket.Num(), 4 * FBtDebugCapture::ChunkBytes) << "the sample spans several chunks";

	FReceived Received;
	FBtSnapshotReader Reader = MakeReader(Received);
	EXPECT_TRUE(Reader.ReadTraceFile(Path));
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
		FFileTraceSink File(Path, ETraceFileCompression::None);
		FTraceSinks::Add(&File);
		Emit(FBtDebugSnapshot());
		Emit(MakeSnapshotOfPacketSize(100000));
	}
	const std::string NativePath = Path.ToUTF8();
	std::filesystem::resize_file(NativePath, std::filesystem::file_size(NativePath) - 10);

	FReceived Received;
	FBtSnapshotReader Reader = MakeReader(Received);
	EXPECT_FALSE(Reader.ReadTraceFile(Path)) << "the last record is cut short";
	std::filesystem::remove(NativePath);
	EXPECT_EQ(Received.Snapshots.Num(), 1);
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
		TArray<uint8> Bytes;
		FBtSnapshotChunk Chunks[3];

		explicit FThreeChunks(uint64 Packet)
		{
			EXPECT_TRUE(FBtDebugCapture::Encode(MakeSnapshotOfPacketSize(100000), Bytes));
			for (int32 Index = 0; Index < 3; ++Index)
			{
				FBtSnapshotChunk& Chunk = Chunks[Index];
				Chunk.Info = {77, 5, 6, Packet, uint32(Bytes.Num())};
				Chunk.Offset = uint32(Index * 48000);
				Chunk.Data = TArrayView<const uint8>(Bytes.GetData() + Chunk.Offset, Index == 2 ? 4000 : 48000);
			}
		}
	};

	struct FCounts
	{
		int64 Decoded = 0;
		int64 Malformed = 0;
		int64 Incomplete = 0;
		int64 Undecodable = 0;
		bool operator==(const FCounts&) const = default;
	};
}

TEST(SnapshotReader, ReassemblesInAnyOrderAndCountsWhatItCannotDecode)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FBtSnapshotReader&)> Feed;
		FCounts Expected;
	};
	const FCase Cases[] = {
		{"in order",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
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
			 R.AddChunk(P.Chunks[0]), R.AddChunk(OtherTotal), R.AddChunk(OtherCycle), R.AddChunk(P.Chunks[1]), R.AddChunk(P.Chunks[2]);
		 },
		 {1, 2, 0, 0}},
		{"chunks outside any packet",
		 [](FBtSnapshotReader& R) {
			 FThreeChunks P(1);
			 FBtSnapshotChunk PastTheEnd = P.Chunks[2];
			 PastTheEnd.Offset += 1;
			 FBtSnapshotChunk Empty = P.Chunks[2];
			 Empty.Data = TArrayView<const uint8>();
			 FBtSnapshotChunk TooLarge = P.Chunks[0];
			 TooLarge.Info.Total = uint32(FBtDebugCapture::MaxPacketBytes) + 1;
			 R.AddChunk(PastTheEnd), R.AddChunk(Empty), R.AddChunk(TooLarge);
		 },
		 {0, 3, 0, 0}},
		{"a record without all fields",
		 [](FBtSnapshotReader& R) {
			 FTraceEventRecord Record;
			 Record.LoggerName = TEXT("KXBehaviorTree");
			 Record.EventName = TEXT("Snapshot");
			 Record.Fields.Add({FString(TEXT("Packet")), FTraceFieldValue(uint64(1))});
			 EXPECT_TRUE(R.AddRecord(Record));
			 Record.EventName = TEXT("Other");
			 EXPECT_FALSE(R.AddRecord(Record)) << "other events are not the reader's";
		 },
		 {0, 1, 0, 0}},
	};
	for (const FCase& Case : Cases)
	{
		FReceived Received;
		FBtSnapshotReader Reader = MakeReader(Received);
		Case.Feed(Reader);
		Reader.Finish();
		const FCounts Counts{Reader.GetDecodedPackets(), Reader.GetMalformedChunks(), Reader.GetIncompletePackets(), Reader.GetUndecodablePackets()};
		EXPECT_EQ(Counts, Case.Expected) << Case.Name << ": decoded " << Counts.Decoded << ", malformed " << Counts.Malformed
										 << ", incomplete " << Counts.Incomplete << ", undecodable " << Counts.Undecodable;
		EXPECT_EQ(Received.Problems.Num(), Counts.Malformed + Counts.Incomplete + Counts.Undecodable) << Case.Name;
		EXPECT_EQ(Received.Snapshots.Num(), Counts.Decoded) << Case.Name;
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
		Reader.AddChunk(Chunks.Chunks[0]);
	}
	EXPECT_EQ(Incomplete, (TArray<uint64>{1, 2})) << "reported while the stream goes on";
	EXPECT_EQ(Reader.GetPendingPackets(), FBtSnapshotReader::MaxPendingPackets);
	Reader.Finish();
	EXPECT_EQ(Reader.GetIncompletePackets(), FBtSnapshotReader::MaxPendingPackets + 2);
	EXPECT_EQ(Reader.GetPendingPackets(), 0);
}
