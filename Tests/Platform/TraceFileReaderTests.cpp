// The trace file reader gives back exactly what the file sink wrote, and stops at damage.

#include "Trace/FileTraceReader.h"
#include "Trace/FileTraceSink.h"
#include "Trace/Trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
	// The static is built on the first call and handed out by reference afterwards. The field
	// order here is the order in which the tests below must chain their Field calls.
	const FTraceEventDefinition& EveryTypeEvent()
	{
		static const FTraceEventDefinition Definition(TEXT("ReaderTest"), TEXT("Every"),
			{{TEXT("U32"), ETraceFieldType::UInt32},
			 {TEXT("I32"), ETraceFieldType::Int32},
			 {TEXT("U64"), ETraceFieldType::UInt64},
			 {TEXT("I64"), ETraceFieldType::Int64},
			 {TEXT("Text"), ETraceFieldType::String}},
			TEXT("Data"));
		return Definition;
	}

	// Compares a record read from a file with the one the memory sink kept. The channel name is
	// expected to be empty instead of equal. The ASSERT on the field count returns from this
	// function alone, which keeps the loop from indexing past a shorter Expected; the calling test
	// goes on.
	void ExpectSameRecord(const FTraceEventRecord& Record, const FTraceEventRecord& Expected)
	{
		EXPECT_TRUE(Record.ChannelName.IsEmpty()) << "files do not name channels";
		EXPECT_EQ(Record.LoggerName, Expected.LoggerName);
		EXPECT_EQ(Record.EventName, Expected.EventName);
		ASSERT_EQ(Record.Fields.Num(), Expected.Fields.Num());
		for (int32 Index = 0; Index < Record.Fields.Num(); ++Index)
		{
			EXPECT_EQ(Record.Fields[Index].Name, Expected.Fields[Index].Name);
			EXPECT_TRUE(Record.Fields[Index].Value == Expected.Fields[Index].Value) << Index;
		}
		EXPECT_EQ(Record.Attachment, Expected.Attachment);
	}

	std::string TemporaryPath(const char* Name)
	{
		// The process id keeps test processes running side by side apart: process 4711 asking for
		// "two" gets kx-trace-reader-4711-two. Within one process the same name gives the same
		// path, so each test uses its own names and removes its files.
		return (std::filesystem::temp_directory_path() / ("kx-trace-reader-" + std::to_string(::getpid()) + "-" + Name)).string();
	}

	/** Writes two events to a file and to a memory sink; returns the file's path. */
	std::string WriteTwoEvents(FMemoryTraceSink& Memory, ETraceFileCompression Compression = ETraceFileCompression::None)
	{
		FTraceChannel& Channel = FTraceChannels::Register(TEXT("TraceReaderTestChannel"));
		Channel.SetEnabled(true);
		const std::string Path = TemporaryPath("two");
		{
			// The inner block ends the file sink's life before the path is returned, so the caller
			// opens a finished file.
			FFileTraceSink File{FString(Path.c_str()), Compression};
			FTraceSinks::Add(&File);
			FTraceSinks::Add(&Memory);
			const uint8 Bytes[] = {1, 2, 3, 0, 255};
			// The values sit where a wrong width, sign or byte order would show: a uint32 with its
			// top bit set, a negative int32, a uint64 of eight different bytes, an int64 below the
			// 32-bit range, and text whose emoji takes two UTF-16 units. The attachment holds a
			// zero byte, so it cannot be treated as a terminated string.
			FTraceEventWriter(EveryTypeEvent())
				.Field(uint32(0xFFFFFFFFu))
				.Field(int32(-7))
				.Field(uint64(0x0123456789ABCDEFull))
				.Field(int64(-9000000000ll))
				.Field(FString(u"Grüße 🙂"))
				.Attachment(Bytes, 5)
				.Send(Channel);
			// The second event is the empty case: zeros, an empty text and no attachment must
			// still come back as a record of their own.
			FTraceEventWriter(EveryTypeEvent()).Field(uint32(0)).Field(int32(0)).Field(uint64(0)).Field(int64(0)).Field(TEXT("")).Send(Channel);
			// Memory belongs to the caller and outlives this block, so it has to be unregistered
			// by hand; left in the list, it would go on collecting later events.
			FTraceSinks::Remove(&Memory);
		}
		Channel.SetEnabled(false);
		return Path;
	}
}

TEST(TraceFileReader, ReadsBackEveryRecordTheSinkWrote)
{
	for (const ETraceFileCompression Compression : {ETraceFileCompression::None, ETraceFileCompression::Zstd})
	{
		SCOPED_TRACE(Compression == ETraceFileCompression::None ? "plain" : "compressed");
		if (Compression == ETraceFileCompression::Zstd && !FFileTraceSink::IsCompressionAvailable())
		{
			continue;
		}
		FMemoryTraceSink Memory;
		const std::string Path = WriteTwoEvents(Memory, Compression);
		FFileTraceReader Reader{FString(Path.c_str())};
		// The reader was given nothing but a path and has not read a record yet, so it must have
		// told the two formats apart from the file itself while being constructed.
		EXPECT_EQ(Reader.IsCompressed(), Compression == ETraceFileCompression::Zstd);
		FTraceEventRecord Record;
		for (const FTraceEventRecord& Expected : Memory.GetEvents())
		{
			ASSERT_TRUE(Reader.ReadNext(Record));
			ExpectSameRecord(Record, Expected);
		}
		// ReadNext answers false both at the end and at damage; HasError is what separates them.
		// The failed call must not raise the record count either.
		EXPECT_FALSE(Reader.ReadNext(Record));
		EXPECT_FALSE(Reader.HasError());
		EXPECT_EQ(Reader.GetRecordCount(), 2);
		std::filesystem::remove(Path);
	}
}

TEST(TraceFileReader, AWrongHeaderOrACutRecordIsAnError)
{
	FMemoryTraceSink Memory;
	const std::string Path = WriteTwoEvents(Memory);
	// One byte less cuts into the last record of the plain file. The first record is still whole,
	// so one read succeeds and the next one fails with an error.
	std::filesystem::resize_file(Path, std::filesystem::file_size(Path) - 1);
	{
		FFileTraceReader Reader{FString(Path.c_str())};
		FTraceEventRecord Record;
		EXPECT_TRUE(Reader.ReadNext(Record));
		EXPECT_FALSE(Reader.ReadNext(Record));
		EXPECT_TRUE(Reader.HasError());
	}
	{
		// Opening with in and out together keeps the existing contents, where out alone would
		// empty the file. The write position starts at 0, so the single put replaces the first
		// byte of the header.
		std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
		File.put('X');
	}
	FFileTraceReader WrongMagic{FString(Path.c_str())};
	FTraceEventRecord Record;
	EXPECT_FALSE(WrongMagic.ReadNext(Record));
	EXPECT_TRUE(WrongMagic.HasError());
	std::filesystem::remove(Path);

	FFileTraceReader Missing{FString(TemporaryPath("missing").c_str())};
	// The error is expected straight after construction, without a call to ReadNext.
	EXPECT_TRUE(Missing.HasError());
}

namespace
{
	/** A compressed file of several frames, with the records sent and where each frame starts. */
	struct FFramedTrace
	{
		std::string Path;
		// Copies of the memory sink's records in the order sent; the tests use indexes into this
		// array to say which records a damaged file must still give.
		TArray<FTraceEventRecord> Sent;
		/** Offsets of the frames' length fields, and the end mark's offset last. */
		std::vector<uint64> FrameStarts;
	};

	// Sends the same events to a compressed file and to a memory sink, closes the file, then walks
	// its raw bytes to find the frames. Callers must check first that compression is available,
	// and they remove the file at Path.
	FFramedTrace WriteFramedTrace(const char* Name)
	{
		FTraceChannel& Channel = FTraceChannels::Register(TEXT("TraceReaderTestChannel"));
		Channel.SetEnabled(true);
		FFramedTrace Trace{TemporaryPath(Name), {}, {}};
		FMemoryTraceSink Memory;
		{
			FFileTraceSink File{FString(Trace.Path.c_str()), ETraceFileCompression::Zstd};
			FTraceSinks::Add(&File);
			FTraceSinks::Add(&Memory);
			// Bytes that barely compress, so that a few thousand records fill several frames.
			uint8 Bytes[1000];
			uint32 State = 1;
			for (uint32 Index = 0; Index < 3500; ++Index)
			{
				for (uint8& Byte : Bytes)
				{
					// A linear congruential step that wraps at 32 bits. The top byte is used
					// because the low bits of such a generator repeat quickly. State starts at 1,
					// so the data is the same on each run: the first step gives 1015568748, whose
					// top byte is 60.
					State = State * 1664525u + 1013904223u;
					Byte = uint8(State >> 24);
				}
				FTraceEventWriter(EveryTypeEvent()).Field(Index).Field(int32(0)).Field(uint64(0)).Field(int64(0)).Field(TEXT("x")).Attachment(Bytes, sizeof(Bytes)).Send(Channel);
			}
			FTraceSinks::Remove(&Memory);
			FTraceSinks::Remove(&File);
			// The error flag and the byte count are checked after Close, when nothing more can be
			// written and the size on disk is final.
			File.Close();
			EXPECT_FALSE(File.HasError());
			EXPECT_EQ(File.GetBytesWritten(), int64(std::filesystem::file_size(Trace.Path)));
		}
		Channel.SetEnabled(false);
		Trace.Sent = Memory.GetEvents();
		std::ifstream In(Trace.Path, std::ios::binary);
		std::vector<char> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
		// Frames start after the first 8 bytes, each as a 4-byte little-endian length followed by
		// that many bytes. A length field 10 27 00 00 (hexadecimal) at offset 8 means 10000 bytes,
		// so the next frame starts at 10012. The casts through uint8 keep a byte above 127 from
		// being sign-extended where char is signed.
		for (uint64 Offset = 8; Offset + 4 <= File.size();)
		{
			Trace.FrameStarts.push_back(Offset);
			const uint32 Length = uint32(uint8(File[Offset])) | uint32(uint8(File[Offset + 1])) << 8 | uint32(uint8(File[Offset + 2])) << 16
				| uint32(uint8(File[Offset + 3])) << 24;
			Offset += 4 + Length;
		}
		return Trace;
	}

	/** Reads the file at Path and checks that what it gives is the start of Sent; returns the count. */
	int32 ReadPrefix(const std::string& Path, const TArray<FTraceEventRecord>& Sent, bool& bError)
	{
		FFileTraceReader Reader{FString(Path.c_str())};
		FTraceEventRecord Record;
		int32 Count = 0;
		while (Reader.ReadNext(Record))
		{
			EXPECT_LT(Count, Sent.Num());
			// EXPECT_LT lets the loop go on, so this test is what prevents indexing past the end
			// of Sent when a reader gives too many records.
			if (Count < Sent.Num())
			{
				ExpectSameRecord(Record, Sent[Count]);
			}
			++Count;
		}
		bError = Reader.HasError();
		return Count;
	}
}

TEST(TraceFileReader, ACompressedFileCutShortGivesTheRecordsOfItsWholeFrames)
{
	if (!FFileTraceSink::IsCompressionAvailable())
	{
		GTEST_SKIP() << "built without zstd";
	}
	const FFramedTrace Trace = WriteFramedTrace("framed");
	ASSERT_GE(Trace.FrameStarts.size(), 4u) << "three frames or more, then the end mark";
	bool bError = true;
	EXPECT_EQ(ReadPrefix(Trace.Path, Trace.Sent, bError), Trace.Sent.Num());
	EXPECT_FALSE(bError);

	// Cutting at a frame's start or inside it keeps exactly the frames before it; without the end
	// mark the file is also known to be cut short.
	const std::string Cut = TemporaryPath("framed-cut");
	int32 Before = 0;
	for (size_t Frame = 1; Frame < Trace.FrameStarts.size(); ++Frame)
	{
		int32 AtStart = 0;
		// With frame starts 8 and 10012 the sizes are 10012 (exactly between two frames), 10014
		// (inside the next length field) and 5014 (inside the earlier frame). The boundary size
		// must come first, because it sets AtStart for the size after it.
		for (const uint64 Size : {Trace.FrameStarts[Frame], Trace.FrameStarts[Frame] + 2, (Trace.FrameStarts[Frame] + Trace.FrameStarts[Frame - 1]) / 2 + 4})
		{
			SCOPED_TRACE("frame " + std::to_string(Frame) + ", cut at byte " + std::to_string(Size));
			// A fresh copy for each cut: resizing a file that an earlier cut had already shortened
			// would fill the gap with zeros.
			std::filesystem::copy_file(Trace.Path, Cut, std::filesystem::copy_options::overwrite_existing);
			std::filesystem::resize_file(Cut, Size);
			const int32 Count = ReadPrefix(Cut, Trace.Sent, bError);
			EXPECT_TRUE(bError);
			if (Size == Trace.FrameStarts[Frame])
			{
				AtStart = Count;
				EXPECT_GT(Count, Before) << "each frame holds records";
			}
			else if (Size > Trace.FrameStarts[Frame])
			{
				EXPECT_EQ(Count, AtStart) << "a frame cut anywhere gives none of its records";
			}
			else
			{
				EXPECT_EQ(Count, Before) << "the frame before the one cut is lost whole";
			}
		}
		Before = AtStart;
	}
	EXPECT_EQ(Before, Trace.Sent.Num()) << "cut right before the end mark: every record, and still an error";
	std::filesystem::remove(Cut);
	std::filesystem::remove(Trace.Path);
}

TEST(TraceFileReader, ADamagedFrameIsSkippedAndTheRecordsAfterItRead)
{
	if (!FFileTraceSink::IsCompressionAvailable())
	{
		GTEST_SKIP() << "built without zstd";
	}
	const FFramedTrace Trace = WriteFramedTrace("damaged");
	ASSERT_GE(Trace.FrameStarts.size(), 4u);
	// The records of the second frame, found by reading the file cut before and after it.
	const std::string Cut = TemporaryPath("damaged-cut");
	bool bError = false;
	int32 Bounds[2] = {};
	for (int32 Side = 0; Side < 2; ++Side)
	{
		std::filesystem::copy_file(Trace.Path, Cut, std::filesystem::copy_options::overwrite_existing);
		std::filesystem::resize_file(Cut, Trace.FrameStarts[1 + Side]);
		// Cutting at the second frame's start counts the records before it, and cutting at the
		// third frame's start counts those up to its end. With counts of 1000 and 2000, the second
		// frame holds records 1000 to 1999.
		Bounds[Side] = ReadPrefix(Cut, Trace.Sent, bError);
	}
	std::filesystem::remove(Cut);
	{
		std::fstream File(Trace.Path, std::ios::in | std::ios::out | std::ios::binary);
		// Halfway between two frame starts lies in the frame's data, so its length field stays
		// intact and still leads to the next frame.
		File.seekp(std::streamoff((Trace.FrameStarts[1] + Trace.FrameStarts[2]) / 2));
		const char Flipped[3] = {'\x5a', '\xa5', '\x5a'};
		File.write(Flipped, 3);
	}

	FFileTraceReader Reader{FString(Trace.Path.c_str())};
	FTraceEventRecord Record;
	TArray<int32> Expected;
	for (int32 Index = 0; Index < Trace.Sent.Num(); ++Index)
	{
		if (Index < Bounds[0] || Index >= Bounds[1])
		{
			Expected.Add(Index);
		}
	}
	int32 Read = 0;
	while (Reader.ReadNext(Record))
	{
		// A fatal check, since the next line would otherwise index past the end of Expected.
		ASSERT_LT(Read, Expected.Num());
		ExpectSameRecord(Record, Trace.Sent[Expected[Read]]);
		++Read;
	}
	EXPECT_EQ(Read, Expected.Num());
	EXPECT_EQ(Reader.GetDamagedFrames(), 1);
	EXPECT_TRUE(Reader.HasError()) << "the damage is reported once the rest was read";
	EXPECT_EQ(Reader.GetError(), ETraceFileError::Damaged);
	std::filesystem::remove(Trace.Path);
}

TEST(TraceFileReader, ADamagedFirstFrameLosesOnlyItsOwnRecords)
{
	if (!FFileTraceSink::IsCompressionAvailable())
	{
		GTEST_SKIP() << "built without zstd";
	}
	const FFramedTrace Trace = WriteFramedTrace("damaged-first");
	ASSERT_GE(Trace.FrameStarts.size(), 4u);
	// The first frame holds the plain header and the first records; cut after it, the file gives those.
	const std::string Cut = TemporaryPath("damaged-first-cut");
	std::filesystem::copy_file(Trace.Path, Cut, std::filesystem::copy_options::overwrite_existing);
	std::filesystem::resize_file(Cut, Trace.FrameStarts[1]);
	bool bError = false;
	const int32 InFirstFrame = ReadPrefix(Cut, Trace.Sent, bError);
	std::filesystem::remove(Cut);
	ASSERT_GT(InFirstFrame, 0);
	{
		std::fstream File(Trace.Path, std::ios::in | std::ios::out | std::ios::binary);
		File.seekp(std::streamoff((Trace.FrameStarts[0] + Trace.FrameStarts[1]) / 2));
		const char Flipped[3] = {'\x5a', '\xa5', '\x5a'};
		File.write(Flipped, 3);
	}

	FFileTraceReader Reader{FString(Trace.Path.c_str())};
	FTraceEventRecord Record;
	int32 Read = 0;
	while (Reader.ReadNext(Record))
	{
		ASSERT_LT(InFirstFrame + Read, Trace.Sent.Num());
		// The first record given is the first one after the damaged frame, so indexes shift by
		// InFirstFrame: with 1000 records lost, the first read is compared with Sent[1000].
		ExpectSameRecord(Record, Trace.Sent[InFirstFrame + Read]);
		++Read;
	}
	EXPECT_EQ(InFirstFrame + Read, Trace.Sent.Num()) << "every record after the damaged frame";
	EXPECT_EQ(Reader.GetDamagedFrames(), 1);
	EXPECT_EQ(Reader.GetError(), ETraceFileError::Damaged);
	std::filesystem::remove(Trace.Path);
}
