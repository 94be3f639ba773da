// Encoding and validating decoding of snapshot packets.

#include "Debug/BtDebugPacket.h"

#include "Text/BtTextLimits.h"
#include "Debug/BtDebugSnapshot.h"
#include "Serialization/MemoryWriter.h"
#include "String/Utf8.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
	using namespace BtDebugPacket;

	/** Writes packet fields through a memory archive; texts are converted in place. */
	class FPacketWriter
	{
	public:
		// Bytes and Ar must stand on the same array: Text() writes into the array directly, while
		// the other fields go through the archive.
		explicit FPacketWriter(TArray<uint8>& InBytes) : Bytes(InBytes), Ar(InBytes) {}

		// The type of the argument decides how many bytes go out, so changing a field's type
		// changes the packet format, and the matching Number<T>() in the reader must change with
		// it.
		template <typename T>
		void Number(T Value)
		{
			Ar << Value;
		}
		template <typename EnumType>
		void Byte(EnumType Value)
		{
			Number(static_cast<uint8>(Value));
		}
		// Takes a whole 32-bit word, 0 or 1; the reader refuses any other value.
		void Bool(bool bValue) { Number(uint32(bValue ? 1 : 0)); }
		void Guid(const FGuid& Guid)
		{
			Number(Guid.A);
			Number(Guid.B);
			Number(Guid.C);
			Number(Guid.D);
		}

		/** False when the text has more than Limit characters or the packet would grow too large. */
		bool Text(const FString& Text, int32 Limit)
		{
			// Limit counts the string's own characters, not UTF-8 bytes. The reader repeats this
			// test on the decoded text.
			if (Text.Len() > Limit)
			{
				return false;
			}
			const FStringView View = Text.GetView();
			// Measured before converting, because the byte count goes out ahead of the text and
			// the array is then grown once to the exact size.
			const int32 TextBytes = KXCore::Utf8::Utf8Length(View);
			// A reader drops one final NUL byte, so a text that really ends in NUL gets one more.
			const bool bKeepFinalNul = !View.empty() && View.back() == u'\0';
			// Example: "ab" gives 2. The two characters 'a', NUL give 3 and go out as 'a', NUL,
			// NUL; the reader drops one NUL and gets both characters back.
			int32 Count = TextBytes + (bKeepFinalNul ? 1 : 0);
			Ar << Count;
			const int64 Start = Ar.Tell();
			// Tested before the array grows, so an oversized text is never allocated. Start is
			// 64-bit, which keeps the sum from overflowing. The count has already been written by
			// now, so a refusal leaves a partial packet behind.
			if (Start + Count > FBtDebugCapture::MaxPacketBytes)
			{
				return false;
			}
			// Growing zero-fills, which also writes the extra NUL.
			Bytes.SetNum(int32(Start + Count));
			// The address is taken after SetNum, since growing may move the array's memory.
			KXCore::Utf8::ConvertUtf16ToUtf8(View, reinterpret_cast<char*>(Bytes.GetData() + Start));
			// The archive did not write these bytes itself. Without the seek its next field would
			// overwrite the text.
			Ar.Seek(Start + Count);
			return true;
		}

		/** Writes a list's count; false when it holds more than Max entries. */
		bool Count(int32 Num, int32 Max)
		{
			// The count goes out even when it is too large; callers must give up the packet on
			// false.
			Number(Num);
			return Num <= Max;
		}

		// Number() does not test the packet size, so growth through fixed-width fields is noticed
		// here or at the next Text().
		bool Fits() { return !Ar.IsError() && Ar.Tell() <= FBtDebugCapture::MaxPacketBytes; }

	private:
		TArray<uint8>& Bytes;
		FMemoryWriter Ar;
	};

	// The field order and widths are the format: ReadTraceRecord must match them one for one. With
	// an empty detail a record takes 16 + 4 + 8 + 8 + 8 + 3 + 4 = 51 bytes, and
	// MinTraceRecordBytes must not exceed that, or the reader would refuse valid lists.
	bool WriteTraceRecord(FPacketWriter& Writer, const FBtTraceEvent& Event)
	{
		Writer.Guid(Event.Token.Instance);
		Writer.Number(Event.Token.Occurrence);
		Writer.Number(Event.Token.Activation);
		Writer.Number(Event.TickNumber);
		Writer.Number(Event.GameTime);
		Writer.Byte(Event.Kind);
		Writer.Byte(Event.Result);
		Writer.Byte(Event.Reason);
		return Writer.Text(Event.Detail, BtTextLimits::TraceDetail);
	}

	bool WriteTraceRecords(FPacketWriter& Writer, const TArray<FBtTraceEvent>& Events, int32 Max)
	{
		if (!Writer.Count(Events.Num(), Max))
		{
			return false;
		}
		for (const FBtTraceEvent& Event : Events)
		{
			if (!WriteTraceRecord(Writer, Event))
			{
				return false;
			}
		}
		return true;
	}

	// Only the texts can be refused here; the size added by the numbers is left to the Fits() call
	// that ends the node. The smallest value takes two empty texts and five 8-byte numbers, 48
	// bytes, which bounds MinValueBytes from above.
	bool WriteValue(FPacketWriter& Writer, const FBtDebugValue& Value)
	{
		if (!Writer.Text(Value.Name, BtTextLimits::DebugValueName) || !Writer.Text(Value.Value, BtTextLimits::DebugValueText))
		{
			return false;
		}
		Writer.Number(Value.Deadline);
		Writer.Number(Value.Duration);
		Writer.Number(Value.SampleTick);
		Writer.Number(Value.Activation);
		Writer.Number(Value.SampleTime);
		return true;
	}

	// Mirrors ReadNode field by field. A new field has to be added to both at the same place, with
	// a new schema version and a fresh look at MinNodeBytes.
	bool WriteNode(FPacketWriter& Writer, const FBtDebugNode& Node)
	{
		using namespace BtTextLimits;
		// ReadNode accepts a node only if Index is its position in the list and Parent is -1 or a
		// smaller index, so the snapshot must hold its nodes in that order.
		Writer.Number(Node.Index);
		Writer.Number(Node.Parent);
		Writer.Number(Node.Scope);
		if (!Writer.Text(Node.Label, DebugText) || !Writer.Text(Node.Path, DebugText) || !Writer.Text(Node.ClassPath, DebugText) ||
			!Writer.Text(Node.SourceFile, DebugText))
		{
			return false;
		}
		Writer.Number(Node.SourceLine);
		if (!Writer.Text(Node.ProtectionReason, DebugProtectionReason) || !Writer.Text(Node.Bindings, DebugBindings))
		{
			return false;
		}
		Writer.Byte(Node.Phase);
		Writer.Byte(Node.Result);
		Writer.Byte(Node.ExitReason);
		Writer.Number(Node.Activation);
		Writer.Bool(Node.bProtected);
		Writer.Bool(Node.bAwaitingAcknowledgement);
		Writer.Number(Node.CancellationAge);
		Writer.Number(Node.WorkMilliseconds);
		if (!Writer.Text(Node.Resource, DebugText) || !Writer.Count(Node.Values.Num(), MaxListEntries))
		{
			return false;
		}
		for (const FBtDebugValue& Value : Node.Values)
		{
			if (!WriteValue(Writer, Value))
			{
				return false;
			}
		}
		// Testing the size after each node ends an oversized packet early instead of after the
		// whole tree.
		return WriteTraceRecords(Writer, Node.Decisions, MaxListEntries) && WriteTraceRecords(Writer, Node.Observations, MaxListEntries) &&
			   Writer.Fits();
	}

	/**
	 * Reads packet fields straight from the bytes: decoding is the inspector's hot loop, so each
	 * field costs one bounds test. Past the end it yields zeros, and the first broken rule fails
	 * the reader for good.
	 */
	class FPacketReader
	{
	public:
		// Only points into the bytes, which must outlive the reader.
		explicit FPacketReader(TArrayView<const uint8> Bytes) : Cursor(Bytes.GetData()), End(Bytes.GetData() + Bytes.Num()) {}

		template <typename T>
		T Number()
		{
			T Value{};
			if (Left() < int64(sizeof(T)))
			{
				Fail();
				return Value;
			}
			// Copied rather than read through a cast pointer: one-byte enums and texts leave later
			// fields at unaligned addresses.
			uint8 Bytes[sizeof(T)];
			std::memcpy(Bytes, Cursor, sizeof(T));
			// Packet numbers are little-endian, so a big-endian host turns them round.
			if constexpr (std::endian::native == std::endian::big)
			{
				std::reverse(Bytes, Bytes + sizeof(T));
			}
			std::memcpy(&Value, Bytes, sizeof(T));
			Cursor += sizeof(T);
			return Value;
		}
		template <typename EnumType>
		EnumType Byte()
		{
			return static_cast<EnumType>(Number<uint8>());
		}
		bool Bool()
		{
			const uint32 Word = Number<uint32>();
			if (Word > 1)
			{
				Fail();
			}
			return Word == 1;
		}
		FGuid Guid()
		{
			FGuid Guid;
			Guid.A = Number<uint32>();
			Guid.B = Number<uint32>();
			Guid.C = Number<uint32>();
			Guid.D = Number<uint32>();
			return Guid;
		}

		/** A string(Limit): a byte count, then that many bytes of UTF-8, one final NUL dropped. */
		bool Text(FString& OutText, int32 Limit)
		{
			const int32 Count = Number<int32>();
			// bFailed comes first because a failed read yields a count of 0, which would otherwise
			// pass as an empty text. The remaining tests refuse a bad length before the cursor
			// moves or anything is converted.
			if (bFailed || Count < 0 || Count > MaxBytesPerCharacter * Limit || Count > Left())
			{
				return Fail();
			}
			const char* const Text = reinterpret_cast<const char*>(Cursor);
			Cursor += Count;
			// The Count > 0 test keeps an empty text from looking at the byte before it.
			const int32 TextBytes = Count > 0 && Text[Count - 1] == '\0' ? Count - 1 : Count;
			OutText = FString::FromUTF8(Text, TextBytes);
			// The byte test above is only an upper bound: a text of one-byte characters can pass
			// it and still be longer than Limit.
			return OutText.Len() <= Limit || Fail();
		}

		/** A list count from 0 to Max whose records of at least MinRecordBytes each can still fit. */
		bool Count(int32& OutCount, int32 Max, int32 MinRecordBytes)
		{
			OutCount = Number<int32>();
			// Callers size their arrays from this count, so it is held against the bytes that are
			// left. With 100 bytes left and records of at least 40, a count of 2 passes (80) and 3
			// is refused (120). The product is 64-bit so that it cannot overflow.
			return (!bFailed && OutCount >= 0 && OutCount <= Max && int64(OutCount) * MinRecordBytes <= Left()) || Fail();
		}

		bool IsOk() const { return !bFailed; }
		// Also true after a failure, because Fail() moves the cursor to the end; it means a
		// complete read only together with a successful result.
		bool AtEnd() const { return Cursor == End; }
		// With the cursor at the end nothing is left, so later reads of any field fail as well.
		// That lets callers read several numbers in a row and test once afterwards. Returns false
		// so that it can end a condition.
		bool Fail()
		{
			bFailed = true;
			Cursor = End;
			return false;
		}

	private:
		int64 Left() const { return End - Cursor; }

		const uint8* Cursor;
		const uint8* End;
		bool bFailed = false;
	};

	// The numbers need no tests of their own: if one of them fails, the closing Text() returns
	// false.
	bool ReadTraceRecord(FPacketReader& Reader, FBtTraceEvent& Event)
	{
		Event.Token.Instance = Reader.Guid();
		Event.Token.Occurrence = Reader.Number<int32>();
		Event.Token.Activation = Reader.Number<int64>();
		Event.TickNumber = Reader.Number<int64>();
		Event.GameTime = Reader.Number<double>();
		Event.Kind = Reader.Byte<EBtTraceKind>();
		Event.Result = Reader.Byte<EBtResult>();
		Event.Reason = Reader.Byte<EBtExitReason>();
		return Reader.Text(Event.Detail, BtTextLimits::TraceDetail);
	}

	bool ReadTraceRecords(FPacketReader& Reader, TArray<FBtTraceEvent>& Events, int32 Max)
	{
		int32 Count = 0;
		if (!Reader.Count(Count, Max, MinTraceRecordBytes))
		{
			return false;
		}
		Events.SetNum(Count);
		for (FBtTraceEvent& Event : Events)
		{
			if (!ReadTraceRecord(Reader, Event))
			{
				return false;
			}
		}
		return true;
	}

	bool ReadValue(FPacketReader& Reader, FBtDebugValue& Value)
	{
		if (!Reader.Text(Value.Name, BtTextLimits::DebugValueName) || !Reader.Text(Value.Value, BtTextLimits::DebugValueText))
		{
			return false;
		}
		Value.Deadline = Reader.Number<double>();
		Value.Duration = Reader.Number<double>();
		Value.SampleTick = Reader.Number<int64>();
		Value.Activation = Reader.Number<int64>();
		Value.SampleTime = Reader.Number<double>();
		// The numbers come last here, so no later Text() or Count() in this record would report
		// that they ran past the end.
		return Reader.IsOk();
	}

	bool ReadNode(FPacketReader& Reader, FBtDebugNode& Node, int32 Position)
	{
		using namespace BtTextLimits;
		Node.Index = Reader.Number<int32>();
		Node.Parent = Reader.Number<int32>();
		Node.Scope = Reader.Number<int32>();
		// Records come in index order and a parent always precedes its children.
		if (Node.Index != Position || Node.Parent < -1 || Node.Parent >= Position)
		{
			// Node 0 can therefore only have parent -1, while node 3 may have -1 to 2. This rules
			// out cycles, so walking up the parents of a decoded tree always ends.
			return Reader.Fail();
		}
		if (!Reader.Text(Node.Label, DebugText) || !Reader.Text(Node.Path, DebugText) || !Reader.Text(Node.ClassPath, DebugText) ||
			!Reader.Text(Node.SourceFile, DebugText))
		{
			return false;
		}
		Node.SourceLine = Reader.Number<int32>();
		if (!Reader.Text(Node.ProtectionReason, DebugProtectionReason) || !Reader.Text(Node.Bindings, DebugBindings))
		{
			return false;
		}
		Node.Phase = Reader.Byte<EBtPhase>();
		Node.Result = Reader.Byte<EBtResult>();
		Node.ExitReason = Reader.Byte<EBtExitReason>();
		Node.Activation = Reader.Number<int64>();
		Node.bProtected = Reader.Bool();
		Node.bAwaitingAcknowledgement = Reader.Bool();
		Node.CancellationAge = Reader.Number<double>();
		Node.WorkMilliseconds = Reader.Number<double>();
		int32 ValueCount = 0;
		if (!Reader.Text(Node.Resource, DebugText) || !Reader.Count(ValueCount, MaxListEntries, MinValueBytes))
		{
			return false;
		}
		Node.Values.SetNum(ValueCount);
		for (FBtDebugValue& Value : Node.Values)
		{
			if (!ReadValue(Reader, Value))
			{
				return false;
			}
		}
		return ReadTraceRecords(Reader, Node.Decisions, MaxListEntries) && ReadTraceRecords(Reader, Node.Observations, MaxListEntries);
	}

	bool ReadPacket(FPacketReader& Reader, FBtDebugSnapshot& Snapshot)
	{
		using namespace BtTextLimits;
		// The magic number is read first, and only the current schema version is accepted; packets
		// of another version are refused, not converted.
		if (Reader.Number<uint32>() != Magic || Reader.Number<int32>() != FBtDebugSnapshot::CurrentSchemaVersion)
		{
			return false;
		}
		Snapshot.Instance = Reader.Guid();
		Snapshot.DefinitionVersion = Reader.Guid();
		Snapshot.Revision = Reader.Number<int64>();
		Snapshot.TickNumber = Reader.Number<int64>();
		Snapshot.GameTime = Reader.Number<double>();
		Snapshot.TickMilliseconds = Reader.Number<double>();
		Snapshot.SnapshotMilliseconds = Reader.Number<double>();
		Snapshot.State = Reader.Byte<EBtInstanceState>();
		if (!Reader.Text(Snapshot.OwnerName, DebugText) || !Reader.Text(Snapshot.WorldName, DebugText) ||
			!Reader.Text(Snapshot.ComponentName, DebugText) || !Reader.Text(Snapshot.Error, DebugText))
		{
			return false;
		}
		Snapshot.TotalNodes = Reader.Number<int32>();
		Snapshot.DroppedNodes = Reader.Number<int32>();
		Snapshot.DroppedEvents = Reader.Number<int32>();
		Snapshot.DroppedValues = Reader.Number<int32>();
		Snapshot.bCapturedValues = Reader.Bool();
		int32 NodeCount = 0;
		// Also reports a failure in any of the numbers read since the last text.
		if (!Reader.Count(NodeCount, MaxNodes, MinNodeBytes))
		{
			return false;
		}
		Snapshot.Nodes.SetNum(NodeCount);
		for (int32 Position = 0; Position < NodeCount; ++Position)
		{
			if (!ReadNode(Reader, Snapshot.Nodes[Position], Position))
			{
				return false;
			}
		}
		return ReadTraceRecords(Reader, Snapshot.Events, MaxEvents) && Reader.IsOk();
	}
}

// Writes header, nodes and then events, in the order ReadPacket expects. On false OutBytes holds
// an incomplete packet that must not be sent.
bool FBtDebugCapture::Encode(const FBtDebugSnapshot& Snapshot, TArray<uint8>& OutBytes)
{
	using namespace BtTextLimits;
	// Bytes left from a longer earlier packet would otherwise remain behind the new one, and
	// Decode refuses trailing bytes.
	OutBytes.Reset();
	FPacketWriter Writer(OutBytes);
	Writer.Number(Magic);
	// The packet states its own format, whatever the snapshot's field says.
	Writer.Number(FBtDebugSnapshot::CurrentSchemaVersion);
	Writer.Guid(Snapshot.Instance);
	Writer.Guid(Snapshot.DefinitionVersion);
	Writer.Number(Snapshot.Revision);
	Writer.Number(Snapshot.TickNumber);
	Writer.Number(Snapshot.GameTime);
	Writer.Number(Snapshot.TickMilliseconds);
	Writer.Number(Snapshot.SnapshotMilliseconds);
	Writer.Byte(Snapshot.State);
	if (!Writer.Text(Snapshot.OwnerName, DebugText) || !Writer.Text(Snapshot.WorldName, DebugText) ||
		!Writer.Text(Snapshot.ComponentName, DebugText) || !Writer.Text(Snapshot.Error, DebugText))
	{
		return false;
	}
	Writer.Number(Snapshot.TotalNodes);
	Writer.Number(Snapshot.DroppedNodes);
	Writer.Number(Snapshot.DroppedEvents);
	Writer.Number(Snapshot.DroppedValues);
	Writer.Bool(Snapshot.bCapturedValues);
	if (!Writer.Count(Snapshot.Nodes.Num(), MaxNodes))
	{
		return false;
	}
	for (const FBtDebugNode& Node : Snapshot.Nodes)
	{
		if (!WriteNode(Writer, Node))
		{
			return false;
		}
	}
	// The last size test also covers the events, which follow the final node.
	return WriteTraceRecords(Writer, Snapshot.Events, MaxEvents) && Writer.Fits();
}

// OutSnapshot is replaced only on success; on failure the caller keeps the snapshot it had.
bool FBtDebugCapture::Decode(TArrayView<const uint8> Bytes, FBtDebugSnapshot& OutSnapshot)
{
	if (Bytes.IsEmpty() || Bytes.Num() > MaxPacketBytes)
	{
		return false;
	}
	FPacketReader Reader(Bytes);
	FBtDebugSnapshot Snapshot;
	// The order matters: AtEnd() is meaningful only once ReadPacket has succeeded. It refuses
	// packets with bytes left over, and a NaN or infinite game time is refused too.
	if (!ReadPacket(Reader, Snapshot) || !Reader.AtEnd() || !std::isfinite(Snapshot.GameTime))
	{
		return false;
	}
	OutSnapshot = std::move(Snapshot);
	return true;
}
