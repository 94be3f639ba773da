/*
 * Sends trace events through channels and checks what arrives at the sinks, both in memory and in
 * a file read back byte by byte. A definition fixes the field types and whether there is an
 * attachment, a writer collects values in that order, and Send delivers them only if the channel
 * is enabled and the values match. Channels and the list of sinks are shared by the whole process,
 * so tests switch off the channels they enabled. Sinks are installed by pointer and have to leave
 * the list before they die.
 */
#include "Trace/FileTraceSink.h"
#include "Trace/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace
{
	// The function-local static is built on first use and then lives on, so writers can hold a
	// reference to it. The last argument names the attachment; MixedEvent has none and therefore
	// refuses one.
	const FTraceEventDefinition& PacketEvent()
	{
		static const FTraceEventDefinition Definition(TEXT("TraceTest"), TEXT("Packet"),
		                                              {{TEXT("Cycle"), ETraceFieldType::UInt64},
		                                               {TEXT("OwnerId"), ETraceFieldType::UInt64},
		                                               {TEXT("ComponentId"), ETraceFieldType::UInt64},
		                                               {TEXT("Packet"), ETraceFieldType::UInt64},
		                                               {TEXT("Offset"), ETraceFieldType::UInt32},
		                                               {TEXT("Total"), ETraceFieldType::UInt32}},
		                                              TEXT("Data"));
		return Definition;
	}

	const FTraceEventDefinition& MixedEvent()
	{
		static const FTraceEventDefinition Definition(
			TEXT("TraceTest"), TEXT("Mixed"),
			{{TEXT("Small"), ETraceFieldType::Int32}, {TEXT("Large"), ETraceFieldType::Int64}, {TEXT("Label"), ETraceFieldType::String}});
		return Definition;
	}

	const uint8 PacketBytes[] = {0x31, 0x53, 0x54, 0x42, 0x00, 0xff};

	// The values follow the order of PacketEvent's fields, and the casts matter because a value of
	// another type makes Send fail. Packet alone varies, which tells events apart. The large Cycle
	// and Total values would show up any truncation on the way. Returns whether the event was
	// delivered.
	bool SendPacket(const FTraceChannel& Channel, uint64 Packet)
	{
		return FTraceEventWriter(PacketEvent())
			.Field(uint64(0xFEDCBA9876543210ull))
			.Field(uint64(7))
			.Field(uint64(8))
			.Field(Packet)
			.Field(uint32(48000))
			.Field(uint32(0xFFFFFFFFu))
			.Attachment(PacketBytes, int32(sizeof(PacketBytes)))
			.Send(Channel);
	}

	/** Installs a memory sink for the test and enables a channel of its own. */
	class FTraceEventTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// Has no counterpart in TearDown: the sink takes itself off the list when it is
			// destroyed along with the fixture.
			FTraceSinks::Add(&Sink);
			Channel.SetEnabled(true);
		}
		void TearDown() override { Channel.SetEnabled(false); }

		// Register hands each test the same channel, so an enabled state left behind would carry
		// over; hence the reset in TearDown.
		FTraceChannel& Channel = FTraceChannels::Register(TEXT("TraceTestChannel"));
		FMemoryTraceSink Sink;
	};
}

TEST(TraceChannels, RegistryReturnsOneChannelPerNameIgnoringCaseAndTheChannelSuffix)
{
	FTraceChannel& Channel = FTraceChannels::Register(TEXT("TraceRegistryChannel"));
	EXPECT_EQ(&FTraceChannels::Register(TEXT("TraceRegistryChannel")), &Channel);
	EXPECT_EQ(FTraceChannels::Find(TEXT("traceregistrychannel")), &Channel);
	EXPECT_EQ(FTraceChannels::Find(TEXT("TraceRegistry")), &Channel);
	// Only the exact suffix is optional in a lookup; one more letter makes it another name.
	EXPECT_EQ(FTraceChannels::Find(TEXT("TraceRegistryChannelX")), nullptr);
	EXPECT_FALSE(Channel.IsEnabled()) << "registered disabled";

	EXPECT_TRUE(FTraceChannels::SetEnabled(TEXT("TraceRegistry"), true));
	bool bSeenFromOtherThread = false;
	// The join comes before the result is read, so the plain bool needs no lock.
	std::thread([&] { bSeenFromOtherThread = Channel.IsEnabled(); }).join();
	EXPECT_TRUE(bSeenFromOtherThread);
	EXPECT_TRUE(FTraceChannels::SetEnabled(TEXT("TraceRegistryChannel"), false));
	EXPECT_FALSE(Channel.IsEnabled());
	// The result tells whether a channel of that name exists, not what state it is in.
	EXPECT_FALSE(FTraceChannels::SetEnabled(TEXT("TraceNoSuchChannel"), true));
}

TEST(TraceChannels, TheConfigurationEnablesChannelsRegisteredBeforeOrAfterIt)
{
	FTraceChannel& Before = FTraceChannels::Register(TEXT("TraceConfigBeforeChannel"));
	// The first entry leaves out the suffix, and the second follows a space and is all lower case;
	// both must match. The final 1 lets setenv replace a value that is already there.
	ASSERT_EQ(setenv(FTraceChannels::EnvironmentVariable, "TraceConfigBefore, traceconfigafterchannel", 1), 0);
	FTraceChannels::ApplyEnvironment();
	// Removed before After is registered, so that channel can be enabled only from names
	// remembered by ApplyEnvironment.
	unsetenv(FTraceChannels::EnvironmentVariable);

	EXPECT_TRUE(Before.IsEnabled());
	FTraceChannel& After = FTraceChannels::Register(TEXT("TraceConfigAfterChannel"));
	EXPECT_TRUE(After.IsEnabled());
	EXPECT_FALSE(FTraceChannels::Register(TEXT("TraceConfigOtherChannel")).IsEnabled());
	Before.SetEnabled(false);
	After.SetEnabled(false);
}

TEST_F(FTraceEventTest, SinksReceiveExactFieldsAndAttachmentOnlyWhileTheChannelIsEnabled)
{
	// SetUp enabled the channel, so the disabled case needs this first.
	Channel.SetEnabled(false);
	EXPECT_FALSE(SendPacket(Channel, 1));
	EXPECT_TRUE(Sink.GetEvents().IsEmpty());

	Channel.SetEnabled(true);
	EXPECT_TRUE(SendPacket(Channel, 2));
	ASSERT_EQ(Sink.GetEvents().Num(), 1);
	// Refers into the sink's own list, so it is read before another packet is sent.
	const FTraceEventRecord& Event = Sink.GetEvents()[0];
	EXPECT_EQ(Event.ChannelName, FString(TEXT("TraceTestChannel")));
	EXPECT_EQ(Event.LoggerName, FString(TEXT("TraceTest")));
	EXPECT_EQ(Event.EventName, FString(TEXT("Packet")));
	ASSERT_EQ(Event.Fields.Num(), 6);
	EXPECT_EQ(Event.Fields[0].Name, FString(TEXT("Cycle")));
	EXPECT_EQ(Event.Fields[0].Value.AsUInt64(), 0xFEDCBA9876543210ull);
	EXPECT_EQ(Event.FindField(TEXT("OwnerId"))->AsUInt64(), 7u);
	EXPECT_EQ(Event.FindField(TEXT("ComponentId"))->AsUInt64(), 8u);
	EXPECT_EQ(Event.FindField(TEXT("Packet"))->AsUInt64(), 2u);
	EXPECT_EQ(Event.FindField(TEXT("Offset"))->AsUInt32(), 48000u);
	EXPECT_EQ(Event.FindField(TEXT("Total"))->AsUInt32(), 0xFFFFFFFFu);
	EXPECT_EQ(Event.FindField(TEXT("Total"))->AsUInt64(), 0u) << "typed access does not reinterpret";
	EXPECT_EQ(Event.Attachment, TArray<uint8>(PacketBytes, int32(sizeof(PacketBytes))));

	Channel.SetEnabled(false);
	EXPECT_FALSE(SendPacket(Channel, 3));
	EXPECT_EQ(Sink.GetEvents().Num(), 1);
}

TEST_F(FTraceEventTest, EventsThatDoNotMatchTheirDefinitionAreRefused)
{
	// The Field calls report nothing themselves; a mismatch shows only in the result of Send.
	EXPECT_FALSE(FTraceEventWriter(MixedEvent()).Field(int32(1)).Field(int64(2)).Send(Channel)) << "a field missing";
	EXPECT_FALSE(FTraceEventWriter(MixedEvent()).Field(int32(1)).Field(int32(2)).Field(TEXT("x")).Send(Channel)) << "a field of the wrong type";
	EXPECT_FALSE(FTraceEventWriter(MixedEvent()).Field(int32(1)).Field(int64(2)).Field(TEXT("x")).Field(int32(4)).Send(Channel)) << "a field too many";
	EXPECT_FALSE(FTraceEventWriter(MixedEvent()).Field(int32(1)).Field(int64(2)).Field(TEXT("x")).Attachment(PacketBytes, 1).Send(Channel))
		<< "an attachment the event has not got";
	EXPECT_TRUE(Sink.GetEvents().IsEmpty());
	// A matching event passes on the same channel, so the refusals above came from the mismatches
	// alone.
	EXPECT_TRUE(FTraceEventWriter(MixedEvent()).Field(int32(-1)).Field(int64(-2)).Field(TEXT("x")).Send(Channel));
	EXPECT_EQ(Sink.GetEvents().Num(), 1);
}

TEST_F(FTraceEventTest, SinksChangedDuringDeliveryTakeEffectFromTheNextEvent)
{
	// Changes the list of sinks from inside a delivery. It does so on each event, so from the
	// second one on it removes an absent sink and adds one already installed, and neither may have
	// an effect.
	struct FRemovingSink : ITraceSink
	{
		ITraceSink* Victim = nullptr;
		ITraceSink* Newcomer = nullptr;
		void ReceiveEvent(const FTraceEventView&) override
		{
			FTraceSinks::Remove(Victim);
			FTraceSinks::Add(Newcomer);
		}
	};
	FRemovingSink Remover;
	FMemoryTraceSink Victim;
	FMemoryTraceSink Newcomer;
	Remover.Victim = &Victim;
	Remover.Newcomer = &Newcomer;
	// Installed ahead of Victim, so that Victim is removed before its own turn.
	FTraceSinks::Add(&Remover);
	FTraceSinks::Add(&Victim);

	SendPacket(Channel, 1);
	// Removal counts at once: Victim misses even the event during which it was taken out. An added
	// sink waits for the next event.
	EXPECT_TRUE(Victim.GetEvents().IsEmpty());
	EXPECT_TRUE(Newcomer.GetEvents().IsEmpty());
	SendPacket(Channel, 2);
	// One event and not two, although Newcomer was added twice by now.
	EXPECT_EQ(Newcomer.GetEvents().Num(), 1);
	EXPECT_EQ(Sink.GetEvents().Num(), 2);

	{
		FMemoryTraceSink Scoped;
		FTraceSinks::Add(&Scoped);
	}
	SendPacket(Channel, 3);
	EXPECT_EQ(Sink.GetEvents().Num(), 3) << "a destroyed sink removed itself";
	FTraceSinks::Remove(&Remover);
	EXPECT_FALSE(FTraceSinks::IsInstalled(&Remover));
}

namespace
{
	/** Reads the file sink's layout independently of the writer. */
	class FTraceFileReader
	{
	public:
		// Loads the whole file, so it may be deleted once the constructor returns. If the file
		// cannot be opened, Bytes stays empty and the first read sets the failure flag.
		explicit FTraceFileReader(const std::filesystem::path& Path)
		{
			std::ifstream Stream(Path, std::ios::binary);
			Bytes.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
		}

		bool AtEnd() const { return Offset == Bytes.size(); }
		bool Failed() const { return bFailed; }

		// Puts the number together with the lowest byte first: bytes 01 02 give 0x0201, or 513.
		// Size may be at most 8. Signed values come back as raw bits for the caller to cast.
		uint64 Number(int32 Size)
		{
			uint64 Value = 0;
			for (int32 Index = 0; Index < Size; ++Index)
			{
				// The byte is widened before the shift, since shifting an int by 32 or more is
				// undefined.
				Value |= uint64(Byte()) << (8 * Index);
			}
			return Value;
		}
		// The 4-byte length in front counts bytes, not characters.
		std::string Text()
		{
			const uint32 Length = uint32(Number(4));
			std::string Result;
			for (uint32 Index = 0; Index < Length; ++Index)
			{
				Result.push_back(char(Byte()));
			}
			return Result;
		}

	private:
		// Past the end this yields 0 and sets a flag that stays set, so callers can read on and
		// ask Failed once at the end.
		uint8 Byte()
		{
			if (Offset >= Bytes.size())
			{
				bFailed = true;
				return 0;
			}
			return uint8(Bytes[Offset++]);
		}

		std::vector<char> Bytes;
		size_t Offset = 0;
		bool bFailed = false;
	};
}

TEST_F(FTraceEventTest, TheFileSinkWritesTheDocumentedLayout)
{
	// The process id keeps test runs going on at the same time from sharing a file.
	const std::filesystem::path Path = std::filesystem::temp_directory_path() / ("kx_trace_test_" + std::to_string(::getpid()) + ".bin");
	{
		// Without compression the reader can take the bytes as they are.
		FFileTraceSink FileSink(FString(Path.string().c_str()), ETraceFileCompression::None);
		ASSERT_TRUE(FileSink.IsOpen());
		FTraceSinks::Add(&FileSink);
		SendPacket(Channel, 9);
		FTraceEventWriter(MixedEvent()).Field(int32(-5)).Field(int64(-6000000000ll)).Field(TEXT("Gr\u00fc\u00dfe")).Send(Channel);
		// Closed before the error check, so that trouble in finishing the file counts too, and
		// before the reader opens it.
		FileSink.Close();
		EXPECT_FALSE(FileSink.HasError());
	}

	FTraceFileReader Reader(Path);
	std::filesystem::remove(Path);
	// Two 32-bit numbers open the file and the events follow back to back. Each has the logger
	// name, event name, field count, fields and attachment; a field is its name, a one-byte type
	// code and the value.
	EXPECT_EQ(Reader.Number(4), 0x5254584Bu);
	EXPECT_EQ(Reader.Number(4), 1u);

	EXPECT_EQ(Reader.Text(), "TraceTest");
	EXPECT_EQ(Reader.Text(), "Packet");
	ASSERT_EQ(Reader.Number(4), 6u);
	const std::pair<const char*, uint64> PacketFields[] = {{"Cycle", 0xFEDCBA9876543210ull}, {"OwnerId", 7}, {"ComponentId", 8}, {"Packet", 9}};
	for (const auto& [Name, Value] : PacketFields)
	{
		EXPECT_EQ(Reader.Text(), Name);
		EXPECT_EQ(Reader.Number(1), 3u) << "u64";
		EXPECT_EQ(Reader.Number(8), Value);
	}
	EXPECT_EQ(Reader.Text(), "Offset");
	EXPECT_EQ(Reader.Number(1), 1u) << "u32";
	EXPECT_EQ(Reader.Number(4), 48000u);
	EXPECT_EQ(Reader.Text(), "Total");
	EXPECT_EQ(Reader.Number(1), 1u);
	EXPECT_EQ(Reader.Number(4), 0xFFFFFFFFu);
	// The attachment is a 4-byte length and the raw bytes. An event without one still writes the
	// length, as 0.
	ASSERT_EQ(Reader.Number(4), sizeof(PacketBytes));
	for (const uint8 Expected : PacketBytes)
	{
		EXPECT_EQ(Reader.Number(1), Expected);
	}

	EXPECT_EQ(Reader.Text(), "TraceTest");
	EXPECT_EQ(Reader.Text(), "Mixed");
	ASSERT_EQ(Reader.Number(4), 3u);
	EXPECT_EQ(Reader.Text(), "Small");
	EXPECT_EQ(Reader.Number(1), 2u) << "i32";
	// Read as 0xFFFFFFFB; the cast brings back the sign.
	EXPECT_EQ(int32(Reader.Number(4)), -5);
	EXPECT_EQ(Reader.Text(), "Large");
	EXPECT_EQ(Reader.Number(1), 4u) << "i64";
	// Too large for 32 bits, so a value cut short would show.
	EXPECT_EQ(int64(Reader.Number(8)), -6000000000ll);
	EXPECT_EQ(Reader.Text(), "Label");
	EXPECT_EQ(Reader.Number(1), 5u) << "string";
	// The literal is split because a hex escape takes in all hex digits after it, and the e would
	// become part of it. The text has 5 characters but 7 bytes.
	EXPECT_EQ(Reader.Text(), "Gr\xc3\xbc\xc3\x9f" "e") << "UTF-8, byte-counted";
	EXPECT_EQ(Reader.Number(4), 0u) << "no attachment";

	EXPECT_FALSE(Reader.Failed());
	// Failed catches reading too much and AtEnd catches bytes left over, so together they pin the
	// file's length.
	EXPECT_TRUE(Reader.AtEnd());
}

TEST(TraceFileSink, AnUnwritablePathReportsAnErrorAndWritesNothing)
{
	FFileTraceSink FileSink(FString(TEXT("/nonexistent-directory/trace.bin")));
	// The constructor gives no result of its own, so a failed open is learned from these two
	// calls.
	EXPECT_FALSE(FileSink.IsOpen());
	EXPECT_TRUE(FileSink.HasError());
}
