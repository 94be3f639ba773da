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
		return (std::filesystem::temp_directory_path() / ("kx-trace-reader-" + std::to_string(::getpid()) + "-" + Name)).string();
	}

	/** Writes two events to a file and to a memory sink; returns the file's path. */
	std::string WriteTwoEvents(FMemoryTraceSink& Memory, ETraceFileCompression Compression = ETraceFileCompression::None)
	{
		FTraceChannel& Channel = FTraceChannels::Register(TEXT("TraceReaderTestChannel"));
		Channel.SetEnabled(true);
		const std::string Path = TemporaryPath("two");
		{
			FFileTraceSink File{FString(Path.c_str()), Compression};
			FTraceSinks::Add(&File);
			FTraceSinks::Add(&Memory);
			const uint8 Bytes[] = {1, 2, 3, 0, 255};
			FTraceEventWriter(EveryTypeEvent())
				.Field(uint32(0xFFFFFFFFu))
				.Field(int32(-7))
				.Field(uint64(0x0123456789ABCDEFull))
				.Field(int64(-9000000000ll))
				.Field(FString(u"Grüße 🙂"))
				.Attachment(Bytes, 5)
				.Send(Channel);
			FTraceEventWriter(EveryTypeEvent()).Field(uint32(0)).Field(int32(0)).Field(uint64(0)).Field(int64(0)).Field(TEXT("")).Send(Channel);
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
		EXPECT_EQ(Reader.IsCompressed(), Compression == ETraceFileCompression::Zstd);
		FTraceEventRecord Record;
		for (const FTraceEventRecord& Expected : Memory.GetEvents())
		{
			ASSERT_TRUE(Reader.ReadNext(Record));
			ExpectSameRecord(Record, Expected);
		}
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
	std::filesystem::resize_file(Path, std::filesystem::file_size(Path) - 1);
	{
		FFileTraceReader Reader{FString(Path.c_str())};
		FTraceEventRecord Record;
		EXPECT_TRUE(Reader.ReadNext(Record));
		EXPECT_FALSE(Reader.ReadNext(Record));
		EXPECT_TRUE(Reader.HasError());
	}
	{
		std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
		File.put('X');
	}
	FFileTraceReader WrongMagic{FString(Path.c_str())};
	FTraceEventRecord Record;
	EXPECT_FALSE(WrongMagic.ReadNext(Record));
	EXPECT_TRUE(WrongMagic.HasError());
	std::filesystem::remove(Path);

	FFileTraceReader Missing{FString(TemporaryPath("missing").c_str())};
	EXPECT_TRUE(Missing.HasError());
}
