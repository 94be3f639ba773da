// The snapshot packet: its exact layout, Encode's limits, Decode's validation and round trips.

#include "BtSnapshotSamples.h"
#include "Debug/BtDebugPacket.h"
#include "Debug/BtDebugSnapshot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

namespace
{
	using FBytes = std::vector<uint8>;
	using BtSnapshotSamples::DescribeDifference;

	// The view doesn't own its bytes, so the vector must outlive it. A temporary passed straight
	// into a Decode call lasts until that call returns, which is long enough.
	TArrayView<const uint8> View(const FBytes& Bytes) { return TArrayView<const uint8>(Bytes.data(), int32(Bytes.size())); }

	// Uses EXPECT because gtest's ASSERT macros need a function returning void. A refused snapshot
	// is therefore recorded as a failure, and the caller goes on with whatever Encode left in the
	// array.
	FBytes EncodeOrFail(const FBtDebugSnapshot& Snapshot)
	{
		TArray<uint8> Bytes;
		EXPECT_TRUE(FBtDebugCapture::Encode(Snapshot, Bytes));
		return FBytes(Bytes.begin(), Bytes.end());
	}

	// Copies the host's bytes with memcpy, because packet fields are packed and often unaligned
	// (the owner name count sits at offset 81). The hand-written packets are little-endian, so
	// patches match them on a little-endian host. The offset must leave room for the whole value,
	// since nothing checks it.
	void Put32(FBytes& Bytes, size_t Offset, int32 Value) { std::memcpy(&Bytes[Offset], &Value, 4); }
	void PutDouble(FBytes& Bytes, size_t Offset, double Value) { std::memcpy(&Bytes[Offset], &Value, 8); }
	int32 Get32(const FBytes& Bytes, size_t Offset)
	{
		int32 Value = 0;
		std::memcpy(&Value, &Bytes[Offset], 4);
		return Value;
	}
	// Parentheses choose the count-and-value constructor; braces would ask for a list of two
	// elements.
	FBytes Zeros(size_t Count) { return FBytes(Count, 0); }
	void Append(FBytes& Bytes, const FBytes& More) { Bytes.insert(Bytes.end(), More.begin(), More.end()); }

	/** The snapshot whose packet is written out byte by byte in SmallPacketBytes. */
	FBtDebugSnapshot MakeSmallSnapshot()
	{
		// Fields not set here keep their defaults, and the hand-written bytes pin those too:
		// Parent, for example, has to come out as -1.
		FBtDebugSnapshot Snapshot;
		Snapshot.Instance = FGuid(1, 2, 3, 4);
		Snapshot.Revision = 5;
		Snapshot.TickNumber = 6;
		Snapshot.GameTime = 0.5;
		Snapshot.State = EBtInstanceState::Running;
		Snapshot.OwnerName = TEXT("Ow");
		Snapshot.TotalNodes = 1;
		Snapshot.bCapturedValues = true;
		FBtDebugNode& Node = Snapshot.Nodes.AddDefaulted_GetRef();
		// Decode refuses a node whose index differs from its position in the list, so the only
		// node must be 0.
		Node.Index = 0;
		Node.Scope = 0;
		// One UTF-16 unit but two UTF-8 bytes, so a writer that counted characters instead of
		// bytes would not match the expected packet.
		Node.Label = FString(u"é");
		Node.SourceLine = 7;
		Node.Phase = EBtPhase::Running;
		Node.Result = EBtResult::Success;
		Node.Activation = 9;
		Node.bProtected = true;
		Node.WorkMilliseconds = 0.25;
		Node.Resource = TEXT("None");
		FBtTraceEvent& Event = Snapshot.Events.AddDefaulted_GetRef();
		// In order: instance, occurrence, activation. They repeat the snapshot's instance and the
		// index and activation of the node above.
		Event.Token = {FGuid(1, 2, 3, 4), 0, 9};
		Event.TickNumber = 6;
		Event.GameTime = 0.5;
		Event.Kind = EBtTraceKind::Enter;
		return Snapshot;
	}

	// Where the fields of the small packet start.
	constexpr size_t OwnerNameAt = 81;
	// The owner name takes a four-byte count and two bytes of text, then two empty names take four
	// bytes each: 81 + 6 + 8 = 95. Changing any text in MakeSmallSnapshot moves every later
	// offset, so the constants, the snapshot and SmallPacketBytes must change together.
	constexpr size_t ErrorAt = 95;
	constexpr size_t CapturedValuesAt = 115;
	// After the empty Error at 95 come the total, three dropped counters and the captured flag,
	// four bytes each: 99 + 5 * 4 = 119.
	constexpr size_t NodeCountAt = 119;
	constexpr size_t NodeIndexAt = 123;
	constexpr size_t NodeParentAt = 127;
	constexpr size_t LabelAt = 135;
	// The label's count and two bytes end at 141; three empty texts and the source line add 16,
	// giving 157.
	constexpr size_t ProtectionReasonAt = 157;
	// Two empty texts (8), three one-byte enum values and the eight-byte activation follow 157,
	// giving 176.
	constexpr size_t ProtectedAt = 176;
	// Two four-byte bools, two doubles and the resource's count with its four letters take 32
	// bytes after 176.
	constexpr size_t ValueCountAt = 208;
	constexpr size_t DecisionCountAt = 212;
	constexpr size_t ObservationCountAt = 216;
	constexpr size_t EventCountAt = 220;
	// Everything before the owner name has a fixed size, so this offset and the next two hold for
	// any packet, not just the small one.
	constexpr size_t GameTimeAt = 56;
	constexpr size_t TickMillisecondsAt = 64;
	constexpr size_t StateAt = 80;
	// The last field of the packet: its four-byte count ends at 275, so a count of 1 already asks
	// for a byte that isn't there.
	constexpr size_t EventDetailAt = 271;

	/** The small packet, written out by hand from the format. */
	FBytes SmallPacketBytes()
	{
		// Numbers are written least significant byte first, texts as a byte count followed by
		// UTF-8 without a terminator, bools as four bytes and enum values as one.
		FBytes Bytes = {0x31, 0x53, 0x54, 0x42, /* version */ 1, 0, 0, 0};
		Append(Bytes, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}); // Instance
		Append(Bytes, Zeros(16));                                        // DefinitionVersion
		Append(Bytes, {5, 0, 0, 0, 0, 0, 0, 0});                         // Revision
		Append(Bytes, {6, 0, 0, 0, 0, 0, 0, 0});                         // TickNumber
		Append(Bytes, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F});                   // GameTime 0.5
		Append(Bytes, Zeros(16));                                        // TickMilliseconds, SnapshotMilliseconds
		Append(Bytes, {2});                                              // State Running
		Append(Bytes, {2, 0, 0, 0, 'O', 'w'});                           // OwnerName
		Append(Bytes, Zeros(12));                                        // WorldName, ComponentName, Error
		Append(Bytes, {1, 0, 0, 0});                                     // TotalNodes
		Append(Bytes, Zeros(12));                                        // DroppedNodes, DroppedEvents, DroppedValues
		Append(Bytes, {1, 0, 0, 0});                                     // bCapturedValues
		Append(Bytes, {1, 0, 0, 0});                                     // node count
		Append(Bytes, Zeros(4));                                         // Index
		Append(Bytes, {0xFF, 0xFF, 0xFF, 0xFF});                         // Parent -1
		Append(Bytes, Zeros(4));                                         // Scope
		Append(Bytes, {2, 0, 0, 0, 0xC3, 0xA9});                         // Label "é": two bytes, one character
		Append(Bytes, Zeros(12));                                        // Path, ClassPath, SourceFile
		Append(Bytes, {7, 0, 0, 0});                                     // SourceLine
		Append(Bytes, Zeros(8));                                         // ProtectionReason, Bindings
		Append(Bytes, {1, 1, 0});                                        // Phase, Result, ExitReason
		Append(Bytes, {9, 0, 0, 0, 0, 0, 0, 0});                         // Activation
		Append(Bytes, {1, 0, 0, 0, 0, 0, 0, 0});                         // bProtected, bAwaitingAcknowledgement
		Append(Bytes, Zeros(8));                                         // CancellationAge
		Append(Bytes, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F});                   // WorkMilliseconds 0.25
		Append(Bytes, {4, 0, 0, 0, 'N', 'o', 'n', 'e'});                 // Resource
		Append(Bytes, Zeros(12));                                        // value, decision, observation counts
		Append(Bytes, {1, 0, 0, 0});                                     // event count
		Append(Bytes, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}); // Token.Instance
		Append(Bytes, Zeros(4));                                         // Token.Occurrence
		Append(Bytes, {9, 0, 0, 0, 0, 0, 0, 0});                         // Token.Activation
		Append(Bytes, {6, 0, 0, 0, 0, 0, 0, 0});                         // TickNumber
		Append(Bytes, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F});                   // GameTime
		Append(Bytes, {4, 0, 0});                                        // Kind Enter, Result, Reason
		Append(Bytes, Zeros(4));                                         // Detail
		return Bytes;
	}

	/** A snapshot unlike the default one, to see whether a failed decode wrote to its output. */
	FBtDebugSnapshot MakeSentinel()
	{
		// Starts from a filled snapshot and changes the revision as well, so that both a cleared
		// output and a partly written one show up as a difference.
		FBtDebugSnapshot Sentinel = BtSnapshotSamples::MakeScriptsSnapshot();
		Sentinel.Revision = 424242;
		return Sentinel;
	}
}

// A default snapshot has empty texts, no nodes and no events, and its other fields are zero. Only
// the first eight bytes are non-zero, and the remaining 117 must all be zeros.
TEST(SnapshotPacket, DefaultSnapshotIsThe125ByteHeaderAndDecodesBack)
{
	const FBytes Bytes = EncodeOrFail(FBtDebugSnapshot());
	FBytes Expected = {0x31, 0x53, 0x54, 0x42, 1, 0, 0, 0};
	Append(Expected, Zeros(125 - 8));
	EXPECT_EQ(Bytes, Expected);

	// Decoding into a filled snapshot shows that success replaces the old content; a default
	// output would hide a field or list that Decode forgot to reset.
	FBtDebugSnapshot Decoded = MakeSentinel();
	ASSERT_TRUE(FBtDebugCapture::Decode(View(Bytes), Decoded));
	EXPECT_EQ(DescribeDifference(Decoded, FBtDebugSnapshot()), "");
}

// Encode and Decode are each held against the hand-written bytes. A round trip alone would pass if
// both made the same mistake in order or width.
TEST(SnapshotPacket, SmallPacketMatchesItsHandWrittenLayout)
{
	const FBytes Expected = SmallPacketBytes();
	// Catches a slip in the hand-written bytes first: the final count at 271 plus its four bytes
	// gives 275.
	ASSERT_EQ(Expected.size(), 275u);
	EXPECT_EQ(EncodeOrFail(MakeSmallSnapshot()), Expected);

	FBtDebugSnapshot Decoded;
	ASSERT_TRUE(FBtDebugCapture::Decode(View(Expected), Decoded));
	EXPECT_EQ(DescribeDifference(Decoded, MakeSmallSnapshot()), "");
}

// The label's own offset still holds because nothing before it changes, but the longer text shifts
// every field after it, so the later constants must not be used on this packet.
TEST(SnapshotPacket, NonAsciiLabelIsCountedInUtf8Bytes)
{
	FBtDebugSnapshot Snapshot = MakeSmallSnapshot();
	// Ü ï: two bytes each; 日 本: three; 🙂: four bytes and two UTF-16 units.
	Snapshot.Nodes[0].Label = FString(u"Ünï 日本 🙂");
	// Nine UTF-16 units: five letters and two spaces at one each, and two for the emoji. It also
	// guards against the source file being read in another encoding.
	ASSERT_EQ(Snapshot.Nodes[0].Label.Len(), 9);
	const FBytes Bytes = EncodeOrFail(Snapshot);

	const char Utf8[] = "\xC3\x9Cn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82";
	// In bytes that is 2 + 1 + 2 + 1 + 3 + 3 + 1 + 4 = 17, the count the packet must carry.
	// Comparing exactly 17 bytes leaves out the terminator of the char array.
	ASSERT_EQ(Get32(Bytes, LabelAt), 17);
	EXPECT_EQ(std::memcmp(&Bytes[LabelAt + 4], Utf8, 17), 0);

	FBtDebugSnapshot Decoded;
	ASSERT_TRUE(FBtDebugCapture::Decode(View(Bytes), Decoded));
	EXPECT_EQ(Decoded.Nodes[0].Label, Snapshot.Nodes[0].Label);
}

// Each case damages a fresh copy of a packet that is known to decode, so the refusal comes from
// the damage. Output is compared with the sentinel afterwards, because a failed Decode must not
// leave half a snapshot behind.
TEST(SnapshotPacket, DecodeRefusesEveryBrokenRuleAndLeavesItsOutputAlone)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FBytes&)> Break;
	};
	// Where a count is merely raised, the records for it are absent, so these cases alone can't
	// tell a limit check from a check of the bytes left.
	// CountsAboveTheirLimitsFailEvenWithEveryRecordPresent separates the two.
	const FCase Cases[] = {
		{"empty input", [](FBytes& B) { B.clear(); }},
		{"longer than the largest packet", [](FBytes& B) { B.resize(size_t(FBtDebugCapture::MaxPacketBytes) + 1, 0); }},
		{"wrong magic", [](FBytes& B) { B[0] = 0x32; }},
		{"version 2 under the right magic", [](FBytes& B) { B[4] = 2; }},
		{"negative node count", [](FBytes& B) { Put32(B, NodeCountAt, -1); }},
		{"513 nodes", [](FBytes& B) { Put32(B, NodeCountAt, 513); }},
		{"negative event count", [](FBytes& B) { Put32(B, EventCountAt, -1); }},
		{"257 events", [](FBytes& B) { Put32(B, EventCountAt, 257); }},
		{"negative value count", [](FBytes& B) { Put32(B, ValueCountAt, -1); }},
		{"17 values", [](FBytes& B) { Put32(B, ValueCountAt, 17); }},
		{"17 decisions", [](FBytes& B) { Put32(B, DecisionCountAt, 17); }},
		{"17 observations", [](FBytes& B) { Put32(B, ObservationCountAt, 17); }},
		{"negative string count", [](FBytes& B) { Put32(B, OwnerNameAt, -1); }},
		{"string count above four bytes per character, bytes present",
		 [](FBytes& B) {
			 // The limit is 512 characters, so 2048 bytes is the most the count may claim. The
			 // 2049 bytes are really inserted after the count, which rules out a refusal for
			 // missing bytes.
			 B.insert(B.begin() + ProtectionReasonAt + 4, 4 * 512 + 1, 'a');
			 Put32(B, ProtectionReasonAt, 4 * 512 + 1);
		 }},
		{"string count beyond the bytes left", [](FBytes& B) { Put32(B, EventDetailAt, 1); }},
		{"decoded text longer than its limit",
		 [](FBytes& B) {
			 // Swaps the two letters for 1025 one-byte ones. That is well under the byte bound of
			 // 4 * 1024 and all the bytes are present, so only the length of the decoded text
			 // breaks a rule.
			 B.erase(B.begin() + OwnerNameAt + 4, B.begin() + OwnerNameAt + 6);
			 B.insert(B.begin() + OwnerNameAt + 4, 1025, 'a');
			 Put32(B, OwnerNameAt, 1025);
		 }},
		{"bool 2", [](FBytes& B) { Put32(B, CapturedValuesAt, 2); }},
		{"bool 256 in a node", [](FBytes& B) { Put32(B, ProtectedAt, 256); }},
		{"one byte missing", [](FBytes& B) { B.pop_back(); }},
		{"one byte extra", [](FBytes& B) { B.push_back(0); }},
		{"NaN game time", [](FBytes& B) { PutDouble(B, GameTimeAt, std::numeric_limits<double>::quiet_NaN()); }},
		{"infinite game time", [](FBytes& B) { PutDouble(B, GameTimeAt, -std::numeric_limits<double>::infinity()); }},
		{"node index not its position", [](FBytes& B) { Put32(B, NodeIndexAt, 1); }},
		{"parent equal to its own index", [](FBytes& B) { Put32(B, NodeParentAt, 0); }},
		{"parent below -1", [](FBytes& B) { Put32(B, NodeParentAt, -2); }},
	};
	const FBtDebugSnapshot Sentinel = MakeSentinel();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBytes Bytes = SmallPacketBytes();
		Case.Break(Bytes);
		// A new copy for each case, so a write by one failing decode can't carry over into the
		// next comparison.
		FBtDebugSnapshot Output = Sentinel;
		EXPECT_FALSE(FBtDebugCapture::Decode(View(Bytes), Output));
		EXPECT_EQ(DescribeDifference(Output, Sentinel), "") << "the output changed";
	}
}

// The counterpart of the refusals: input that looks odd but must be accepted. Wall-clock timings
// may be NaN although the game time may not, and a state byte is passed on without checking that
// it names a known state.
TEST(SnapshotPacket, DecodeAcceptsAFinalNulNaNTimingsAndUnknownStateBytes)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FBytes&)> Change;
		// Applies to the expected snapshot the change that the altered bytes should cause; it does
		// nothing where the result must equal the unaltered one.
		std::function<void(FBtDebugSnapshot&)> Expect;
	};
	// A NaN with the sign set, the quiet bit clear and only the lowest payload bit on. Unlike an
	// ordinary quiet NaN, it shows whether a reader rebuilds the value instead of copying its
	// bits.
	const double OddNaN = std::bit_cast<double>(0xFFF0000000000001ull);
	const FCase Cases[] = {
		{"final NUL dropped",
		 [](FBytes& B) {
			 // Puts a zero byte behind "Ow" and raises the count to 3. The decoded name must still
			 // be "Ow", so one final NUL is taken as a terminator and not as text.
			 B.insert(B.begin() + OwnerNameAt + 6, 0);
			 Put32(B, OwnerNameAt, 3);
		 },
		 [](FBtDebugSnapshot&) {}},
		{"final NUL after a text at its limit",
		 [](FBytes& B) {
			 // Error is empty in the small packet, so the text goes straight after its count. The
			 // count of 1025 passes because the final NUL doesn't use up the limit of 1024; the
			 // same count made of letters only is refused in the test above.
			 B.insert(B.begin() + ErrorAt + 4, 1024, 'e');
			 B.insert(B.begin() + ErrorAt + 4 + 1024, 0);
			 Put32(B, ErrorAt, 1025);
		 },
		 [](FBtDebugSnapshot& S) { S.Error = FString(std::u16string(1024, u'e')); }},
		{"NaN wall-clock time, bits kept", [OddNaN](FBytes& B) { PutDouble(B, TickMillisecondsAt, OddNaN); },
		 [OddNaN](FBtDebugSnapshot& S) { S.TickMilliseconds = OddNaN; }},
		{"state byte outside the enumeration", [](FBytes& B) { B[StateAt] = 200; },
		 [](FBtDebugSnapshot& S) { S.State = static_cast<EBtInstanceState>(200); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBytes Bytes = SmallPacketBytes();
		Case.Change(Bytes);
		FBtDebugSnapshot Expected = MakeSmallSnapshot();
		Case.Expect(Expected);
		FBtDebugSnapshot Decoded;
		ASSERT_TRUE(FBtDebugCapture::Decode(View(Bytes), Decoded));
		EXPECT_EQ(DescribeDifference(Decoded, Expected), "");
	}
}

namespace
{
	/**
	 * Raises the list count at CountAt by one and repeats the last record of the list (the
	 * RecordBytes bytes that end at ListEnd), so the extra record is really there.
	 */
	FBytes WithOneRecordMore(FBytes Bytes, size_t CountAt, size_t ListEnd, size_t RecordBytes)
	{
		// Only one count and one record change; any enclosing data stays as encoded. The list must
		// hold at least one record, and RecordBytes must be the exact size of the last one.
		Put32(Bytes, CountAt, Get32(Bytes, CountAt) + 1);
		// Copied out first, because a vector can't insert a range of its own elements: the
		// insertion may move or reallocate them.
		const FBytes Record(Bytes.begin() + long(ListEnd - RecordBytes), Bytes.begin() + long(ListEnd));
		Bytes.insert(Bytes.begin() + long(ListEnd), Record.begin(), Record.end());
		return Bytes;
	}

	FBtDebugSnapshot MakeSnapshotWithNodes(int32 Count)
	{
		FBtDebugSnapshot Snapshot;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// The index must equal the position or Decode refuses the packet.
			Snapshot.Nodes.AddDefaulted_GetRef().Index = Index;
		}
		return Snapshot;
	}

	// An all-default header puts the node count at 117; a first node starts at 121.
	constexpr size_t EmptyHeaderNodeCountAt = 117;
	// The small packet has this at 123; without the two letters of the owner name it is 121.
	constexpr size_t FirstNodeAt = 121;
	// A node whose texts and lists are all empty. The small packet's node spans 123 to 220, or 97
	// bytes, of which two are label text and four are resource text.
	constexpr size_t NodeRecordBytes = 91;
	constexpr size_t ValueRecordBytes = 48;
	// Token 16 + 4 + 8, tick 8, game time 8, three enum bytes and the count of an empty detail:
	// 51.
	constexpr size_t TraceRecordBytes = 51;
}

// Encode refuses lists that are too long, so it can't produce these packets. Each case encodes one
// record fewer than wanted and splices in a copy of the last, which leaves the limit as the only
// reason for Decode to refuse.
TEST(SnapshotPacket, CountsAboveTheirLimitsFailEvenWithEveryRecordPresent)
{
	struct FCase
	{
		const char* Name;
		int32 Limit;
		// Returns a packet holding Entries records, the last one spliced in. For 513 nodes it
		// encodes 512, the most Encode accepts, and adds one.
		std::function<FBytes(int32 Entries)> Build;
	};
	const FCase Cases[] = {
		{"nodes", 512,
		 [](int32 Entries) {
			 // The node list ends four bytes before the end of the packet, where the event count
			 // stands.
			 const FBytes Bytes = EncodeOrFail(MakeSnapshotWithNodes(Entries - 1));
			 FBytes More = WithOneRecordMore(Bytes, EmptyHeaderNodeCountAt, Bytes.size() - 4, NodeRecordBytes);
			 // The copy begins where the event count used to be, and its first field is the index.
			 // Left alone it would repeat the previous index and be refused for that instead.
			 Put32(More, Bytes.size() - 4, Entries - 1); // the repeated record's index is its position
			 return More;
		 }},
		{"events", 256,
		 [](int32 Entries) {
			 FBtDebugSnapshot Snapshot;
			 Snapshot.Events.SetNum(Entries - 1);
			 const FBytes Bytes = EncodeOrFail(Snapshot);
			 // With no nodes the event count directly follows the node count, and the events run
			 // to the end of the packet.
			 return WithOneRecordMore(Bytes, EmptyHeaderNodeCountAt + 4, Bytes.size(), TraceRecordBytes);
		 }},
		{"values", 16,
		 [](int32 Entries) {
			 FBtDebugSnapshot Snapshot = MakeSnapshotWithNodes(1);
			 Snapshot.Nodes[0].Values.SetNum(Entries - 1);
			 const FBytes Bytes = EncodeOrFail(Snapshot);
			 // The value count lies 79 bytes into a node without texts. Behind the values come the
			 // decision, observation and event counts, 12 bytes in all.
			 return WithOneRecordMore(Bytes, FirstNodeAt + 79, Bytes.size() - 12, ValueRecordBytes);
		 }},
		{"decisions", 16,
		 [](int32 Entries) {
			 FBtDebugSnapshot Snapshot = MakeSnapshotWithNodes(1);
			 Snapshot.Nodes[0].Decisions.SetNum(Entries - 1);
			 const FBytes Bytes = EncodeOrFail(Snapshot);
			 // After the decisions only the observation and event counts remain, hence 8; for the
			 // observations below, just the event count, hence 4.
			 return WithOneRecordMore(Bytes, FirstNodeAt + 83, Bytes.size() - 8, TraceRecordBytes);
		 }},
		{"observations", 16,
		 [](int32 Entries) {
			 FBtDebugSnapshot Snapshot = MakeSnapshotWithNodes(1);
			 Snapshot.Nodes[0].Observations.SetNum(Entries - 1);
			 const FBytes Bytes = EncodeOrFail(Snapshot);
			 return WithOneRecordMore(Bytes, FirstNodeAt + 87, Bytes.size() - 4, TraceRecordBytes);
		 }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBtDebugSnapshot Decoded;
		// The same splice one below the limit proves the repeated record is well formed.
		ASSERT_TRUE(FBtDebugCapture::Decode(View(Case.Build(Case.Limit)), Decoded));
		// Differs from the accepted packet by one more record of the same kind, so this failure
		// can only come from the limit.
		EXPECT_FALSE(FBtDebugCapture::Decode(View(Case.Build(Case.Limit + 1)), Decoded));
	}
}

TEST(SnapshotPacket, TheReadersSmallestRecordSizesAreWhatTheWriterWrites)
{
	// Decode refuses a count whose records cannot fit in the bytes left, using these sizes: one too
	// large refuses a full list of empty records, one too small lets a false count go further.
	struct FCase
	{
		const char* Name;
		// The size of one record with every text and list empty, which is the smallest it can be.
		int32 MinBytes;
		int32 MaxEntries;
		std::function<FBtDebugSnapshot(int32 Entries)> Build;
	};
	// Turns a function that fills one list of a node into a builder for a whole snapshot. Fill is
	// captured by value because the returned lambda outlives the parameter it came from.
	const auto NodeWith = [](const std::function<void(FBtDebugNode&, int32 Entries)>& Fill) {
		return [Fill](int32 Entries) {
			FBtDebugSnapshot Snapshot;
			Fill(Snapshot.Nodes.AddDefaulted_GetRef(), Entries);
			Snapshot.Nodes[0].Index = 0;
			return Snapshot;
		};
	};
	const FCase Cases[] = {
		{"nodes", BtDebugPacket::MinNodeBytes, BtDebugPacket::MaxNodes,
		 [](int32 Entries) {
			 FBtDebugSnapshot Snapshot;
			 for (int32 Index = 0; Index < Entries; ++Index)
			 {
				 Snapshot.Nodes.AddDefaulted_GetRef().Index = Index;
			 }
			 return Snapshot;
		 }},
		{"events", BtDebugPacket::MinTraceRecordBytes, BtDebugPacket::MaxEvents,
		 [](int32 Entries) {
			 FBtDebugSnapshot Snapshot;
			 Snapshot.Events.SetNum(Entries);
			 return Snapshot;
		 }},
		{"values", BtDebugPacket::MinValueBytes, BtDebugPacket::MaxListEntries,
		 NodeWith([](FBtDebugNode& Node, int32 Entries) { Node.Values.SetNum(Entries); })},
		{"decisions", BtDebugPacket::MinTraceRecordBytes, BtDebugPacket::MaxListEntries,
		 NodeWith([](FBtDebugNode& Node, int32 Entries) { Node.Decisions.SetNum(Entries); })},
		{"observations", BtDebugPacket::MinTraceRecordBytes, BtDebugPacket::MaxListEntries,
		 NodeWith([](FBtDebugNode& Node, int32 Entries) { Node.Observations.SetNum(Entries); })},
	};
	EXPECT_EQ(EncodeOrFail(FBtDebugSnapshot()).size(), size_t(BtDebugPacket::MinPacketBytes)) << "the header";
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// For the three lists inside a node this already includes the node itself, so the
		// differences below measure list records only.
		const size_t Empty = EncodeOrFail(Case.Build(0)).size();
		const FBytes Full = EncodeOrFail(Case.Build(Case.MaxEntries));
		EXPECT_EQ(EncodeOrFail(Case.Build(1)).size() - Empty, size_t(Case.MinBytes));
		// Checks that the size stays the same for each record up to the limit: 512 nodes at 91
		// bytes add 46592.
		EXPECT_EQ(Full.size() - Empty, size_t(Case.MaxEntries) * size_t(Case.MinBytes));
		FBtDebugSnapshot Decoded;
		// A full list of the smallest records is the tightest fit for the check on the bytes left:
		// a minimum that is too large by even a few bytes would refuse it here.
		ASSERT_TRUE(FBtDebugCapture::Decode(View(Full), Decoded));
		EXPECT_EQ(DescribeDifference(Decoded, Case.Build(Case.MaxEntries)), "");
	}
}

// Each case sets one text or list to its limit plus Over. With 0 the snapshot must encode and
// decode back unchanged, and with 1 Encode must refuse it, which places each limit exactly.
TEST(SnapshotPacket, EncodeRefusesTextsAndListsBeyondTheirLimitsAndAcceptsThemAtTheLimit)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FBtDebugSnapshot&, int32 Over)> Set;
	};
	// Three-byte characters at the limit still fit the byte bound.
	const auto Text = [](int32 Characters) { return FString(std::u16string(size_t(Characters), u'世')); };
	const FCase Cases[] = {
		{"OwnerName", [&](FBtDebugSnapshot& S, int32 Over) { S.OwnerName = Text(1024 + Over); }},
		{"WorldName", [&](FBtDebugSnapshot& S, int32 Over) { S.WorldName = Text(1024 + Over); }},
		{"ComponentName", [&](FBtDebugSnapshot& S, int32 Over) { S.ComponentName = Text(1024 + Over); }},
		{"Error", [&](FBtDebugSnapshot& S, int32 Over) { S.Error = Text(1024 + Over); }},
		{"Label", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Label = Text(1024 + Over); }},
		{"Path", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Path = Text(1024 + Over); }},
		{"ClassPath", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].ClassPath = Text(1024 + Over); }},
		{"SourceFile", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].SourceFile = Text(1024 + Over); }},
		{"ProtectionReason", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].ProtectionReason = Text(512 + Over); }},
		{"Bindings", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Bindings = Text(2048 + Over); }},
		{"Resource", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Resource = Text(1024 + Over); }},
		{"value Name", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Values[0].Name = Text(128 + Over); }},
		{"value Value", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Values[0].Value = Text(512 + Over); }},
		{"decision Detail", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Decisions[0].Detail = Text(512 + Over); }},
		{"observation Detail", [&](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Observations[0].Detail = Text(512 + Over); }},
		{"event Detail", [&](FBtDebugSnapshot& S, int32 Over) { S.Events[0].Detail = Text(512 + Over); }},
		{"surrogate pairs in a label", [](FBtDebugSnapshot& S, int32 Over) {
			 // 512 emoji are 1024 UTF-16 units, exactly the label's limit. One more letter is
			 // refused although the text then has only 513 code points, so the limit counts units.
			 std::u16string Pairs;
			 for (int32 Pair = 0; Pair < 512; ++Pair)
			 {
				 Pairs += u"😀";
			 }
			 Pairs.resize(Pairs.size() + size_t(Over), u'x');
			 S.Nodes[0].Label = FString(Pairs);
		 }},
		{"nodes", [](FBtDebugSnapshot& S, int32 Over) {
			 // Starts at 1 because the base snapshot already has node 0; the total becomes 512 +
			 // Over.
			 for (int32 Index = 1; Index < 512 + Over; ++Index)
			 {
				 S.Nodes.AddDefaulted_GetRef().Index = Index;
			 }
		 }},
		{"events", [](FBtDebugSnapshot& S, int32 Over) { S.Events.SetNum(256 + Over); }},
		{"values", [](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Values.SetNum(16 + Over); }},
		{"decisions", [](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Decisions.SetNum(16 + Over); }},
		{"observations", [](FBtDebugSnapshot& S, int32 Over) { S.Nodes[0].Observations.SetNum(16 + Over); }},
	};
	// One entry in each list, so that the cases can write to element 0. The list cases then resize
	// these lists to the count they need.
	FBtDebugSnapshot Base = MakeSnapshotWithNodes(1);
	Base.Nodes[0].Values.SetNum(1);
	Base.Nodes[0].Decisions.SetNum(1);
	Base.Nodes[0].Observations.SetNum(1);
	Base.Events.SetNum(1);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBtDebugSnapshot AtLimit = Base;
		Case.Set(AtLimit, 0);
		TArray<uint8> Bytes;
		ASSERT_TRUE(FBtDebugCapture::Encode(AtLimit, Bytes));
		FBtDebugSnapshot Decoded;
		ASSERT_TRUE(FBtDebugCapture::Decode(TArrayView<const uint8>(Bytes.GetData(), Bytes.Num()), Decoded));
		EXPECT_EQ(DescribeDifference(Decoded, AtLimit), "");

		// Starts from the base again, so the only thing beyond a limit is what this case sets.
		FBtDebugSnapshot Over = Base;
		Case.Set(Over, 1);
		EXPECT_FALSE(FBtDebugCapture::Encode(Over, Bytes));
	}
}

TEST(SnapshotPacket, EncodeRefusesAPacketAboveTheLargestSize)
{
	// Every text of 300 nodes at its limit: about 7.8 kB a node.
	FBtDebugSnapshot Snapshot = MakeSnapshotWithNodes(300);
	const FString Long(std::u16string(1024, u'n'));
	for (FBtDebugNode& Node : Snapshot.Nodes)
	{
		// Every text stays within its own limit, so only the total can be refused. Five texts of
		// 1024 bytes, 2048 of bindings and 91 fixed bytes make 7259 a node: about 2.18 MB for 300
		// nodes and 1.45 MB for 200.
		Node.Label = Node.Path = Node.ClassPath = Node.SourceFile = Node.Resource = Long;
		Node.Bindings = FString(std::u16string(2048, u'b'));
	}
	TArray<uint8> Bytes;
	EXPECT_FALSE(FBtDebugCapture::Encode(Snapshot, Bytes));
	EXPECT_LE(Bytes.Num(), FBtDebugCapture::MaxPacketBytes) << "writing stops at the bound";

	// Dropping nodes from the end keeps the remaining indexes equal to their positions. The same
	// array is passed again after the failure, so Encode must also cope with an output that isn't
	// empty.
	Snapshot.Nodes.SetNum(200);
	EXPECT_TRUE(FBtDebugCapture::Encode(Snapshot, Bytes));
}

TEST(SnapshotPacket, SnapshotsRoundTripExactly)
{
	FBtDebugSnapshot Odd = MakeSmallSnapshot();
	// Doubles travel as bits: NaN payloads and signed zero survive everywhere but the game time.
	Odd.TickMilliseconds = -0.0;
	// A NaN with the quiet bit clear, here with a positive sign.
	Odd.SnapshotMilliseconds = std::bit_cast<double>(0x7FF0000000000001ull);
	// Infinity is refused only in the game time; the other doubles may hold it.
	Odd.Nodes[0].CancellationAge = std::numeric_limits<double>::infinity();
	Odd.Revision = std::numeric_limits<int64>::min();
	Odd.DroppedEvents = std::numeric_limits<int32>::max();
	// A text that really ends in NUL keeps it.
	Odd.Nodes[0].Label = FString(std::u16string(u"ab\0\0", 4));
	// The explicit length keeps the NUL, where a plain literal would give an empty text. Since
	// Decode drops one final NUL, Encode has to write an extra one after such a text for it to
	// survive the trip.
	Odd.Error = FString(std::u16string(1, u'\0'));

	const FBtDebugSnapshot Samples[] = {BtSnapshotSamples::MakeSequenceTreeSnapshot(), BtSnapshotSamples::MakeScriptsSnapshot(), Odd};
	for (const FBtDebugSnapshot& Sample : Samples)
	{
		const FBytes Bytes = EncodeOrFail(Sample);
		FBtDebugSnapshot Decoded;
		ASSERT_TRUE(FBtDebugCapture::Decode(View(Bytes), Decoded));
		EXPECT_EQ(DescribeDifference(Decoded, Sample), "");
	}
}

TEST(SnapshotPacket, EncodeAndDecodeWorkOnAnyThread)
{
	const FBtDebugSnapshot Sample = BtSnapshotSamples::MakeScriptsSnapshot();
	// Starts as a text that can't pass, so a refused Encode or Decode on the thread fails the test
	// as well.
	std::string Difference = "not run";
	std::thread([&] {
		TArray<uint8> Bytes;
		FBtDebugSnapshot Decoded;
		if (FBtDebugCapture::Encode(Sample, Bytes) && FBtDebugCapture::Decode(TArrayView<const uint8>(Bytes.GetData(), Bytes.Num()), Decoded))
		{
			Difference = DescribeDifference(Decoded, Sample);
		}
	}).join();
	// Checked only after the join, so the thread has finished writing and the assertion runs on
	// the test's own thread.
	EXPECT_EQ(Difference, "");
}

TEST(SnapshotPacket, SeedCorpusPacketsDecode)
{
	int32 Seeds = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(KX_SNAPSHOT_CORPUS_DIR))
	{
		// Binary mode keeps the platform from translating line endings inside a packet. A file
		// that can't be opened reads as empty, and Decode refuses empty input, so it fails the
		// test too.
		std::ifstream File(Entry.path(), std::ios::binary);
		// Braces keep this from being parsed as a function declaration.
		const FBytes Bytes{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
		FBtDebugSnapshot Decoded;
		EXPECT_TRUE(FBtDebugCapture::Decode(View(Bytes), Decoded)) << Entry.path();
		++Seeds;
	}
	// Without this an empty directory would pass without decoding anything.
	EXPECT_GT(Seeds, 0);
}
