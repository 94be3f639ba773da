// kxbt-inspect on a known trace: each command's output, and what it does with bad input.

#include "InspectTestSupport.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>

namespace
{
	// This is the expected list line for the guard's four snapshots, ticks 0 to 3. Other tests
	// turn it into their own expectations by replacing pieces such as "packets 4  incomplete 0
	// undecodable 0", so a change to the wording or the double spaces here must be repeated there.
	const std::string GuardLine =
		"11111111222222223333333344444444  owner \"/Game/Maps/Arena.Arena:PersistentLevel.Guard_1\"  world \"/Game/Maps/Arena.Arena\"  "
		"component \"/Game/Maps/Arena.Arena:PersistentLevel.Guard_1.Brain\"  definition 0000000D000000000000000000000001  "
		"instance time 0.000 s to 0.150 s  ticks 0-3  packets 4  incomplete 0  undecodable 0";
	// The scout has a single snapshot, so both its time range and its tick range begin and end on
	// the same value.
	const std::string ScoutLine =
		"0000AAAA000000000000000000000007  owner \"/Game/Maps/Arena.Arena:PersistentLevel.Scout_7\"  world \"/Game/Maps/Arena.Arena\"  "
		"component \"/Game/Maps/Arena.Arena:PersistentLevel.Scout_7.Brain\"  definition 0000000D000000000000000000000001  "
		"instance time 0.500 s to 0.500 s  ticks 10-10  packets 1  incomplete 0  undecodable 0";
	// These lines stand between the first line of show and what follows it. They are shared by the
	// expectations for ticks 2 and 3, so only text that is the same for both ticks belongs here.
	const std::string GuardHeader =
		"owner      \"/Game/Maps/Arena.Arena:PersistentLevel.Guard_1\"\n"
		"component  \"/Game/Maps/Arena.Arena:PersistentLevel.Guard_1.Brain\"\n"
		"world      \"/Game/Maps/Arena.Arena\"\n"
		"definition 0000000D000000000000000000000001\n"
		"nodes 3 of 3; dropped nodes 0, events 0, values 0\n";

	// Changes the first occurrence only. Text is taken by value, so the shared constants stay as
	// they are.
	std::string Replace(std::string Text, const std::string& From, const std::string& To)
	{
		const size_t At = Text.find(From);
		// Calling replace at npos would throw std::out_of_range. Returning the text unchanged lets
		// the comparison that uses it fail with readable output instead.
		return At == std::string::npos ? Text : Text.replace(At, From.size(), To);
	}

	std::string FirstLine(const std::string& Text)
	{
		// Without a newline, find gives npos and substr then returns the whole text, so empty or
		// one-line output needs no special case.
		return Text.substr(0, Text.find('\n'));
	}

	TArray<uint8> Encoded(const FBtDebugSnapshot& Snapshot)
	{
		TArray<uint8> Bytes;
		// An ASSERT macro returns from the function without a value and so cannot be used in one
		// that returns an array. A failed encoding is reported here and the test goes on with
		// whatever Bytes holds.
		EXPECT_TRUE(FBtDebugCapture::Encode(Snapshot, Bytes));
		return Bytes;
	}

	// With the default mode an existing file is replaced. A caller that builds a stream packet by
	// packet has to pass std::ios::app as well.
	void WriteBytes(const std::string& Path, const uint8* Data, size_t Num, bool bLengthPrefix = false, std::ios::openmode Mode = std::ios::binary)
	{
		std::ofstream Stream(Path, Mode);
		if (bLengthPrefix)
		{
			// The length goes out as four bytes, lowest first, whatever the byte order of the
			// machine. A packet of 300 bytes gets the prefix 44, 1, 0, 0, since 300 is 1 * 256 +
			// 44.
			const uint8 Length[4] = {uint8(Num), uint8(Num >> 8), uint8(Num >> 16), uint8(Num >> 24)};
			Stream.write(reinterpret_cast<const char*>(Length), 4);
		}
		Stream.write(reinterpret_cast<const char*>(Data), std::streamsize(Num));
	}

	/** Sends one Snapshot chunk as the stream does, so a test can send bytes that Emit never would. */
	void SendChunk(uint64 Packet, uint64 OwnerId, uint64 ComponentId, uint32 Offset, uint32 Total, const uint8* Data, int32 Num)
	{
		// Being static, the definition is built on the first call and reused by later ones, so
		// repeated chunks are sent under the same event.
		static const FTraceEventDefinition Definition(TEXT("KXBehaviorTree"), TEXT("Snapshot"),
			{{TEXT("Cycle"), ETraceFieldType::UInt64},
			 {TEXT("OwnerId"), ETraceFieldType::UInt64},
			 {TEXT("ComponentId"), ETraceFieldType::UInt64},
			 {TEXT("Packet"), ETraceFieldType::UInt64},
			 {TEXT("Offset"), ETraceFieldType::UInt32},
			 {TEXT("Total"), ETraceFieldType::UInt32}},
			TEXT("Data"));
		// The values follow the order of the field list above, which differs from the parameter
		// order: Packet comes after the two ids. Total is the size of the whole packet and Num
		// that of this chunk, so Num below Total announces bytes still to come.
		FTraceEventWriter(Definition)
			.Field(uint64(1))
			.Field(OwnerId)
			.Field(ComponentId)
			.Field(Packet)
			.Field(Offset)
			.Field(Total)
			.Attachment(Data, Num)
			.Send(*FTraceChannels::Find(TEXT("KXBehaviorTreeChannel")));
	}
}

// The guard is expected first although the scout's id, 0000AAAA..., would sort before 11111111....
// This tells order of appearance from order of id.
TEST_F(FInspectTest, ListGivesOneLinePerInstanceInOrderOfAppearance)
{
	const FInspectRun Result = Run({"list", WriteKnownTrace()});
	EXPECT_EQ(Result.Status, 0) << Result.Err;
	EXPECT_EQ(Result.Out, GuardLine + "\n" + ScoutLine + "\n");
	EXPECT_EQ(Result.Err, "");
}

TEST_F(FInspectTest, ShowPrintsTheTreeOfTheChosenSnapshot)
{
	const std::string Trace = WriteKnownTrace();
	// The selector is in capitals while the owner is called Guard_1, so this run also relies on
	// matching that ignores case.
	const FInspectRun Result = Run({"show", Trace, "--instance", "GUARD_1", "--tick", "2"});
	EXPECT_EQ(Result.Status, 0) << Result.Err;
	// The tick in brackets after a timer or value may be older than the tick shown: Waypoint
	// carries tick 1 in the output for tick 2. Observations and decisions carry no such mark.
	EXPECT_EQ(Result.Out,
		"instance 11111111222222223333333344444444  tick 2  instance time 0.100 s  revision 3  state Running\n" + GuardHeader +
		"[0] Main \"Main\"  BtSelector  Running  activation 1\n"
		"  [1] Main/0:Attack \"Attack\"  StrikeTask  Running  activation 3  protected \"Holds the door until it lands.\"  resource \"Door\"\n"
		"      decision GuardEnter Success \"EnemyInSight\"\n"
		"      observation GuardEnter Success \"EnemyInSight\"\n"
		"      observation Enter Running\n"
		"      timer \"Cooldown\" 3.000 s until 12.500 s  (tick 2)\n"
		"  [2] Main/1:Patrol \"Patrol\"  PatrolTask  Complete  result Failure  exit Cancelled  activation 2\n"
		"      observation Cancel Running\n"
		"      observation Exit Failure Cancelled\n"
		"      value \"Waypoint\" = \"3\"  (tick 1)\n");
	EXPECT_EQ(Result.Err, "");
}

// No tick is given, so the last snapshot of the guard, tick 3, is the one shown.
TEST_F(FInspectTest, ShowOfTheFaultedTickNamesTheErrorAndTheExits)
{
	const FInspectRun Result = Run({"show", WriteKnownTrace(), "--instance", "guard", "--no-color"});
	EXPECT_EQ(Result.Status, 0) << Result.Err;
	// The error line comes between the header and the tree. Attack and its parent Main both exit
	// as Faulted, while Patrol keeps the Cancelled exit it already had at tick 2.
	EXPECT_EQ(Result.Out,
		"instance 11111111222222223333333344444444  tick 3  instance time 0.150 s  revision 4  state Faulted\n" + GuardHeader +
		"error      \"Main/0:Attack: Lost its target.\"\n"
		"[0] Main \"Main\"  BtSelector  Complete  result Failure  exit Faulted  activation 1\n"
		"    observation Exit Failure Faulted\n"
		"  [1] Main/0:Attack \"Attack\"  StrikeTask  Complete  result Failure  exit Faulted  activation 3\n"
		"      observation Fault Failure \"Lost its target.\"\n"
		"      observation Exit Failure Faulted\n"
		"      timer \"Cooldown\" 3.000 s until 12.500 s  (tick 2)\n"
		"  [2] Main/1:Patrol \"Patrol\"  PatrolTask  Complete  result Failure  exit Cancelled  activation 2\n"
		"      value \"Waypoint\" = \"3\"  (tick 1)\n");
}

TEST_F(FInspectTest, ShowChoosesTheSnapshotBySelectorTickOrTime)
{
	const std::string Trace = WriteKnownTrace();
	struct FCase
	{
		std::vector<std::string> Options;
		std::string FirstLine;
		std::string Err;
	};
	// Written to standard error when more than one instance is left to choose from. The command
	// still succeeds and shows the first one, so the note is no failure and the status stays 0.
	const std::string Note =
		"kxbt-inspect: note: 2 instances are in the trace; this is 11111111222222223333333344444444 "
		"(owner \"/Game/Maps/Arena.Arena:PersistentLevel.Guard_1\"); choose another with --instance\n";
	// A selector may match within a path or within an id: "aaaa0000" is found from the fifth digit
	// of 0000AAAA0000.... "arena" fits both instances, so the guard is taken and the note names
	// the selector. A time picks the latest snapshot at or before it: 0.12 falls between 0.100 and
	// 0.150 and gives tick 2, and 0.1 itself gives tick 2 too.
	const FCase Cases[] = {
		{{}, "instance 11111111222222223333333344444444  tick 3  instance time 0.150 s  revision 4  state Faulted", Note},
		{{"--instance", "scout_7.BRAIN"}, "instance 0000AAAA000000000000000000000007  tick 10  instance time 0.500 s  revision 11  state Running", ""},
		{{"--instance", "aaaa0000"}, "instance 0000AAAA000000000000000000000007  tick 10  instance time 0.500 s  revision 11  state Running", ""},
		{{"--instance", "arena", "--tick", "1"}, "instance 11111111222222223333333344444444  tick 1  instance time 0.050 s  revision 2  state Running",
		 Replace(Note, "2 instances are in the trace", "2 instances match \"arena\"")},
		{{"--instance", "guard", "--time", "0.12"}, "instance 11111111222222223333333344444444  tick 2  instance time 0.100 s  revision 3  state Running", ""},
		{{"--instance", "guard", "--time", "0.1"}, "instance 11111111222222223333333344444444  tick 2  instance time 0.100 s  revision 3  state Running", ""},
	};
	for (const FCase& Case : Cases)
	{
		std::vector<std::string> Arguments{"show", Trace};
		Arguments.insert(Arguments.end(), Case.Options.begin(), Case.Options.end());
		const FInspectRun Result = Run(Arguments);
		EXPECT_EQ(Result.Status, 0) << Arguments.size();
		EXPECT_EQ(FirstLine(Result.Out), Case.FirstLine) << Arguments.size();
		EXPECT_EQ(Result.Err, Case.Err);
	}
}

TEST_F(FInspectTest, TimelineGivesOneLinePerCapturedTick)
{
	const FInspectRun Result = Run({"timeline", WriteKnownTrace(), "--instance", "guard", "--all"});
	EXPECT_EQ(Result.Status, 0) << Result.Err;
	// With --all, an exit shows its reason without its result, and a decision shows its result
	// without the quoted detail. The default form, checked in the next test, prints both.
	EXPECT_EQ(Result.Out,
		"tick 0  0.000 s  Running  root Running\n"
		"tick 1  0.050 s  Running  root Running  entered Main, Main/1:Patrol  decided Main/0:Attack GuardEnter Failure\n"
		"tick 2  0.100 s  Running  root Running  entered Main/0:Attack  exited Main/1:Patrol (Cancelled)  cancelled Main/1:Patrol  "
		"decided Main/0:Attack GuardEnter Success\n"
		"tick 3  0.150 s  Faulted  root Failure  exited Main/0:Attack (Faulted), Main (Faulted)  faulted Main/0:Attack \"Lost its target.\"\n");
	EXPECT_EQ(Result.Err, "");

	// This reads the file that WriteKnownTrace left behind in the run above, so it has to come
	// after that run. The scout's snapshot holds no nodes, hence "root -", and the space that
	// opens its error text is expected to survive.
	const FInspectRun Scout = Run({"timeline", PathOf("known.kxtrace"), "--instance", "scout"});
	EXPECT_EQ(Scout.Out, "tick 10  0.500 s  Running  root -  error \" Diagnostic packet exceeded its bounds; node data omitted.\"\n");
}

TEST_F(FInspectTest, TimelineSaysWhatChangedFromTheTickBeforeAndFoldsTicksThatSayTheSame)
{
	// The guard's ticks, with three more between the preemption and the fault in which the attack
	// goes on: its guard answers as at entry, then its swing waits for the same timer each tick.
	const std::string Trace = WriteTrace("steady.kxtrace", [this] {
		std::vector<FBtDebugSnapshot> Guard = InspectTest::MakeGuardSnapshots();
		// Ticks 0 to 2 go out unchanged, ending with the preemption that the steady ticks continue
		// from.
		for (int32 Index = 0; Index < 3; ++Index)
		{
			EmitGuard(Guard[size_t(Index)]);
		}
		for (int64 Tick = 3; Tick <= 6; ++Tick)
		{
			FBtDebugSnapshot Steady = Guard[2];
			Steady.TickNumber = Tick;
			Steady.GameTime = 0.05 * double(Tick);
			// The copy still holds the entries and exits of tick 2. Left in place, they would be
			// reported again on each steady tick.
			Steady.Events.Empty();
			// This reference points into the array and may dangle once another element is added.
			// It is therefore filled in completely before Wait is appended below.
			FBtTraceEvent& Decision = Steady.Events.AddDefaulted_GetRef();
			// Occurrence 1 is the node at index 1, Main/0:Attack.
			Decision.Token.Occurrence = 1;
			Decision.Kind = EBtTraceKind::GuardContinue;
			Decision.Result = EBtResult::Success;
			// The case differs on purpose from the "EnemyInSight" of the entry decision. Tick 3 is
			// expected to show no decision at all, so the comparison with the tick before has to
			// ignore case.
			Decision.Detail = TEXT("enemyinsight");
			if (Tick >= 4)
			{
				FBtTraceEvent& Wait = Steady.Events.AddDefaulted_GetRef();
				Wait.Token.Occurrence = 1;
				Wait.Kind = EBtTraceKind::CanContinue;
				// Ticks 4 and 5 succeed and tick 6 fails. Tick 4 is thus printed because the check
				// is new, tick 5 stays silent because the answer is the same, and tick 6 is
				// printed because the answer changed.
				Wait.Result = Tick == 6 ? EBtResult::Failure : EBtResult::Success;
			}
			EmitGuard(Steady);
		}
		// Only the tick number moves and GameTime stays at 0.15, which is why the expected last
		// line reads "tick 7  0.150 s" after a tick at 0.300 s.
		Guard[3].TickNumber = 7;
		EmitGuard(Guard[3]);
	});
	const FInspectRun Result = Run({"timeline", Trace, "--no-color"});
	EXPECT_EQ(Result.Status, 0) << Result.Err;
	// Ticks 3 and 5 both have nothing new to say, yet they keep a line each because tick 4 stands
	// between them. Only neighbouring ticks are folded.
	EXPECT_EQ(Result.Out,
		"tick 0  0.000 s  Running  root Running\n"
		"tick 1  0.050 s  Running  root Running  entered Main, Main/1:Patrol  decided Main/0:Attack GuardEnter \"EnemyInSight\" Failure\n"
		"tick 2  0.100 s  Running  root Running  entered Main/0:Attack  exited Main/1:Patrol Failure (Cancelled)  cancelled Main/1:Patrol  "
		"decided Main/0:Attack GuardEnter \"EnemyInSight\" Success\n"
		"tick 3  0.150 s  Running  root Running\n"
		"tick 4  0.200 s  Running  root Running  decided Main/0:Attack CanContinue Success\n"
		"tick 5  0.250 s  Running  root Running\n"
		"tick 6  0.300 s  Running  root Running  decided Main/0:Attack CanContinue Failure\n"
		"tick 7  0.150 s  Faulted  root Failure  exited Main/0:Attack Failure (Faulted), Main Failure (Faulted)  faulted Main/0:Attack \"Lost its target.\"\n");

	// Ticks in a row that say the same share a line; so do ticks with the same changes.
	const std::string Repeats = WriteTrace("repeats.kxtrace", [this] {
		const std::vector<FBtDebugSnapshot> Guard = InspectTest::MakeGuardSnapshots();
		for (int64 Tick = 0; Tick < 6; ++Tick)
		{
			// Ticks 0 to 2 repeat the guard's first snapshot and ticks 3 to 5 its second, giving
			// two runs of three that differ from each other only at tick 3.
			FBtDebugSnapshot Snapshot = Guard[Tick < 3 ? 0 : 1];
			Snapshot.TickNumber = Tick;
			Snapshot.GameTime = 0.05 * double(Tick);
			// From tick 3, the same entries each tick.
			Snapshot.Events.RemoveAll([](const FBtTraceEvent& Event) { return Event.Kind != EBtTraceKind::Enter; });
			EmitGuard(Snapshot);
		}
	});
	// A run without changes ends in "(3 ticks)". A run in which each tick repeats the same entries
	// ends in "(3 ticks alike)", since those entries happened three times and not once.
	EXPECT_EQ(Run({"timeline", Repeats}).Out,
		"ticks 0-2  0.000 s to 0.100 s  Running  root Running  (3 ticks)\n"
		"ticks 3-5  0.150 s to 0.250 s  Running  root Running  entered Main, Main/1:Patrol  (3 ticks alike)\n");

	// Lines wider than --width (or a terminal) go on under their start, broken between items, then
	// between words, and within a word only where one is wider than a line.
	const FInspectRun Narrow = Run({"timeline", Trace, "--width", "48"});
	// Continuation lines are indented by 4. The decision would take 51 columns up to the end of
	// "EnemyInSight", over the limit of 48, so the break comes before that word and leaves a line
	// of 36.
	EXPECT_NE(Narrow.Out.find("tick 2  0.100 s  Running  root Running\n"
							  "    entered Main/0:Attack\n"
							  "    exited Main/1:Patrol Failure (Cancelled)\n"
							  "    cancelled Main/1:Patrol\n"
							  "    decided Main/0:Attack GuardEnter\n"
							  "    \"EnemyInSight\" Success\n"),
			  std::string::npos)
		<< Narrow.Out;
	const FInspectRun Cut = Run({"show", Trace, "--tick", "2", "--width", "24"});
	// At width 24 the indent leaves 20 columns. The quoted path is one word longer than that, so
	// it is cut into pieces of 20 characters, the first ending in "Arena.Ar".
	EXPECT_NE(Cut.Out.find("owner\n    \"/Game/Maps/Arena.Ar\n    ena:PersistentLevel.\n    Guard_1\"\n"), std::string::npos) << Cut.Out;
	for (const FInspectRun* Wrapped : {&Narrow, &Cut})
	{
		std::istringstream Lines(Wrapped->Out);
		for (std::string Line; std::getline(Lines, Line);)
		{
			// The expectations above look at a few places only. This holds each line of both
			// outputs to its width, with the pointer telling which of the two limits applies.
			EXPECT_LE(Line.size(), Wrapped == &Narrow ? 48u : 24u) << Line;
		}
	}
}

TEST_F(FInspectTest, ExportWritesEverySnapshotAsOneJsonObjectPerLine)
{
	const FInspectRun Result = Run({"export", WriteKnownTrace(), "--json"});
	ASSERT_EQ(Result.Status, 0) << Result.Err;
	// ordered_json keeps members as they were written. Plain nlohmann::json sorts them by name,
	// and the check of the member order below would then compare the wrong thing.
	std::vector<nlohmann::ordered_json> Lines;
	std::istringstream Stream(Result.Out);
	for (std::string Line; std::getline(Stream, Line);)
	{
		Lines.push_back(nlohmann::ordered_json::parse(Line));
	}
	// Four snapshots of the guard and one of the scout. The check is an ASSERT because the code
	// below indexes up to Lines[4].
	ASSERT_EQ(Lines.size(), 5u);

	std::vector<std::string> Keys;
	for (const auto& Item : Lines[2].items())
	{
		Keys.push_back(Item.key());
	}
	// The order counts as well as the names, so a member added to the export has to be entered
	// here at its place.
	const std::vector<std::string> SnapshotMembers{"SchemaVersion", "Instance", "DefinitionVersion", "Revision", "TickNumber", "GameTime",
		"TickMilliseconds", "SnapshotMilliseconds", "State", "OwnerName", "WorldName", "ComponentName", "Error", "TotalNodes", "DroppedNodes",
		"DroppedEvents", "DroppedValues", "bCapturedValues", "Nodes", "Events", "Packet"};
	EXPECT_EQ(Keys, SnapshotMembers);

	const nlohmann::ordered_json& Tick2 = Lines[2];
	EXPECT_EQ(Tick2["Instance"], "11111111222222223333333344444444");
	EXPECT_EQ(Tick2["TickNumber"], 2);
	EXPECT_EQ(Tick2["GameTime"], 0.1);
	EXPECT_EQ(Tick2["State"], "Running");
	const nlohmann::ordered_json& Attack = Tick2["Nodes"][1];
	EXPECT_EQ(Attack["Path"], "Main/0:Attack");
	// Parent is an index into the Nodes array of the same snapshot; 0 is Main, the root.
	EXPECT_EQ(Attack["Parent"], 0);
	EXPECT_EQ(Attack["ClassPath"], "/Script/ArenaGame.StrikeTask");
	EXPECT_EQ(Attack["Phase"], "Running");
	EXPECT_EQ(Attack["bProtected"], true);
	EXPECT_EQ(Attack["ProtectionReason"], "Holds the door until it lands.");
	EXPECT_EQ(Attack["Bindings"], "Range <- Constant\n");
	EXPECT_EQ(Attack["Resource"], "Door");
	EXPECT_EQ(Attack["Values"][0]["Name"], "Cooldown");
	EXPECT_EQ(Attack["Values"][0]["Deadline"], 12.5);
	EXPECT_EQ(Attack["Values"][0]["Duration"], 3.0);
	EXPECT_EQ(Attack["Decisions"].size(), 1u);
	EXPECT_EQ(Attack["Decisions"][0]["Kind"], "GuardEnter");
	EXPECT_EQ(Attack["Decisions"][0]["Result"], "Success");
	EXPECT_EQ(Attack["Decisions"][0]["Detail"], "EnemyInSight");
	EXPECT_EQ(Tick2["Nodes"][2]["ExitReason"], "Cancelled");
	// Indexing a const JSON array past its end is undefined in nlohmann::json, so the size has to
	// hold before Events[3] is read.
	ASSERT_EQ(Tick2["Events"].size(), 4u);
	EXPECT_EQ(Tick2["Events"][3]["Kind"], "Enter");
	EXPECT_EQ(Tick2["Events"][3]["Token"]["Occurrence"], 1);
	EXPECT_EQ(Tick2["Events"][3]["Token"]["Activation"], 3);
	// The ids are compared with those of the fixture's live objects, as they are handed out at run
	// time and cannot be written down as constants.
	EXPECT_EQ(Tick2["Packet"]["OwnerId"], FObjectTrace::GetObjectId(GuardOwner.Get()));
	EXPECT_EQ(Tick2["Packet"]["ComponentId"], FObjectTrace::GetObjectId(GuardComponent.Get()));
	EXPECT_EQ(Lines[3]["Error"], "Main/0:Attack: Lost its target.");
	// The scout's packet left its node data out. The array is therefore empty while DroppedNodes
	// still tells that there were 3.
	EXPECT_EQ(Lines[4]["Nodes"].size(), 0u);
	EXPECT_EQ(Lines[4]["DroppedNodes"], 3);
}

TEST_F(FInspectTest, ExportWritesEveryNumberSoThatItReadsBackTheSame)
{
	struct FCase
	{
		double Value;
		const char* Written;
	};
	// The pairs sit on both sides of each change in notation: 0.0001 stays plain and 0.00001
	// becomes 1e-05; 123456789012345.0 stays plain and 1e15 gets an exponent. Whole numbers keep
	// ".0" and minus zero keeps its sign. Where fewer digits read back the same, fewer are
	// written: 5.8500003051012754 loses its last digit.
	const FCase Cases[] = {
		{0.0, "0.0"}, {-0.0, "-0.0"}, {3.0, "3.0"}, {-12.5, "-12.5"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.5e-7, "1.5e-07"},
		{123456789012345.0, "123456789012345.0"}, {1e15, "1e+15"}, {2.5e300, "2.5e+300"}, {5.8500003051012754, "5.850000305101275"},
		{0.1 + 0.2, "0.30000000000000004"}, {std::numeric_limits<double>::denorm_min(), "5e-324"},
	};
	FBtDebugSnapshot Snapshot = InspectTest::MakeGuardSnapshots()[2];
	TArray<FBtDebugValue>& Values = Snapshot.Nodes[0].Values;
	// The values the snapshot came with are removed so that position in the array and position in
	// Cases agree.
	Values.Empty();
	for (const FCase& Case : Cases)
	{
		FBtDebugValue& Value = Values.AddDefaulted_GetRef();
		// Num already counts the element just added, so the first name is V1. The search below
		// relies on this when it looks for Index + 1.
		Value.Name = FString::Printf(TEXT("V%d"), Values.Num());
		Value.Deadline = Case.Value;
	}
	const std::string Trace = WriteTrace("numbers.kxtrace", [&] { EmitGuard(Snapshot); });
	const FInspectRun Result = Run({"export", Trace, "--json"});
	ASSERT_EQ(Result.Status, 0) << Result.Err;
	// One snapshot was written, so the whole output is a single JSON document and needs no
	// splitting into lines.
	const nlohmann::json Line = nlohmann::json::parse(Result.Out);
	for (size_t Index = 0; Index < std::size(Cases); ++Index)
	{
		SCOPED_TRACE(Cases[Index].Written);
		// Parsing alone would accept another spelling of the same number, so the text is checked
		// too. The closing comma matters: without it 5.850000305101275 would also be found at the
		// start of 5.8500003051012754.
		EXPECT_NE(Result.Out.find("\"Name\":\"V" + std::to_string(Index + 1) + "\",\"Value\":\"\",\"Deadline\":" + Cases[Index].Written + ","), std::string::npos);
		const double Read = Line["Nodes"][0]["Values"][Index]["Deadline"].get<double>();
		// The bytes are compared because == takes 0.0 and -0.0 for equal and would miss a lost
		// sign.
		EXPECT_EQ(std::memcmp(&Read, &Cases[Index].Value, sizeof(double)), 0);
	}
}

TEST_F(FInspectTest, BadInputGivesOneLineOnStandardErrorAndShowsWhatCouldBeRead)
{
	const std::string Known = WriteKnownTrace();
	const std::string Missing = PathOf("missing.kxtrace");
	const std::string Text = PathOf("notes.txt");
	// The text begins with KXT, the first three letters of the KXTR header, so a check of fewer
	// than four letters would let it through.
	WriteBytes(Text, reinterpret_cast<const uint8*>("KXT is not a trace\n"), 19);
	// The last record, the scout's chunk, loses its end.
	const std::string Cut = PathOf("cut.kxtrace");
	std::filesystem::copy_file(Known, Cut);
	std::filesystem::resize_file(Cut, std::filesystem::file_size(Cut) - 10);
	// A packet whose bytes arrive whole but do not decode, and one whose second chunk never comes.
	const uint64 GuardId = FObjectTrace::GetObjectId(GuardOwner.Get());
	const uint64 GuardComponentId = FObjectTrace::GetObjectId(GuardComponent.Get());
	const std::string Damaged = WriteTrace("damaged.kxtrace", [&] {
		const std::vector<FBtDebugSnapshot> Guard = InspectTest::MakeGuardSnapshots();
		EmitGuard(Guard[0]);
		TArray<uint8> Spoiled = Encoded(Guard[1]);
		// Flipping the bits of the first byte leaves the length right, so the packet arrives
		// complete and fails only when it is decoded.
		Spoiled[0] ^= 0xFF;
		SendChunk(1000, GuardId, GuardComponentId, 0, uint32(Spoiled.Num()), Spoiled.GetData(), Spoiled.Num());
		const TArray<uint8> Whole = Encoded(Guard[2]);
		// Total promises the whole packet but only half its bytes are sent. No later chunk carries
		// this packet number, so it stays incomplete to the end of the trace.
		SendChunk(1001, GuardId, GuardComponentId, 0, uint32(Whole.Num()), Whole.GetData(), Whole.Num() / 2);
		EmitGuard(Guard[3]);
	});

	struct FCase
	{
		std::vector<std::string> Arguments;
		std::string Out;
		std::string Err;
	};
	// Ticks 0 and 3 still decode, so the time and tick ranges remain those of the full guard and
	// only the counters differ.
	const std::string GuardOf2 = Replace(GuardLine, "packets 4  incomplete 0  undecodable 0", "packets 2  incomplete 1  undecodable 1");
	// What could be read goes to standard output and the complaint to standard error. In the cut
	// file the scout's only packet is lost, so just the guard is listed. The messages for a tick
	// or time that is not there name the range that is, and "-1" after --time is taken as a value,
	// not as an option.
	const FCase Cases[] = {
		{{"list", Missing}, "", "kxbt-inspect: " + Missing + ": cannot open: No such file or directory\n"},
		{{"list", Text}, "", "kxbt-inspect: " + Text + ": not a trace file (it does not start with the KXTR header)\n"},
		{{"list", Cut}, GuardLine + "\n", "kxbt-inspect: " + Cut + ": cut short or damaged after 8 records\n"},
		{{"list", Damaged}, GuardOf2 + "\n", "kxbt-inspect: " + Damaged + ": 1 undecodable packet skipped; 1 incomplete packet skipped\n"},
		{{"timeline", Damaged}, "tick 0  0.000 s  Running  root Running\ntick 3  0.150 s  Faulted  root Failure  exited Main/0:Attack Failure (Faulted), Main Failure (Faulted)"
								"  faulted Main/0:Attack \"Lost its target.\"\n",
		 "kxbt-inspect: " + Damaged + ": 1 undecodable packet skipped; 1 incomplete packet skipped\n"},
		{{"show", Known, "--instance", "nobody"}, "", "kxbt-inspect: " + Known + ": no instance matches \"nobody\"\n"},
		{{"show", Known, "--instance", "guard", "--tick", "7"}, "",
		 "kxbt-inspect: " + Known + ": instance 11111111222222223333333344444444 has no snapshot of tick 7 (its snapshots cover ticks 0 to 3)\n"},
		{{"show", Known, "--instance", "guard", "--time", "-1"}, "",
		 "kxbt-inspect: " + Known + ": instance 11111111222222223333333344444444 has no snapshot at or before -1.000 s (its snapshots cover 0.000 s to 0.150 s)\n"},
		{{"html", Known, "--instance", "nobody", "-o", PathOf("page.html")}, "", "kxbt-inspect: " + Known + ": no instance matches \"nobody\"\n"},
	};
	for (const FCase& Case : Cases)
	{
		const FInspectRun Result = Run(Case.Arguments);
		// Status 1 stands for trouble with the input, even when part of it was shown. A wrong
		// command line gives 2, as the next test checks.
		EXPECT_EQ(Result.Status, 1) << Case.Err;
		EXPECT_EQ(Result.Out, Case.Out) << Case.Err;
		EXPECT_EQ(Result.Err, Case.Err);
	}

	// Export still writes every packet that decodes.
	const FInspectRun Export = Run({"export", Damaged, "--json"});
	EXPECT_EQ(Export.Status, 1);
	// The two lines are ticks 0 and 3 of the damaged trace; the spoiled and the half-sent packet
	// have none.
	EXPECT_EQ(std::count(Export.Out.begin(), Export.Out.end(), '\n'), 2);
	// The html case in the table above failed to find its instance, and a failed run must not
	// leave a page behind.
	EXPECT_FALSE(std::filesystem::exists(PathOf("page.html")));
}

TEST_F(FInspectTest, AWrongCommandLineNamesWhatIsWrongAndTheCommandsUsage)
{
	const std::string Trace = WriteKnownTrace();
	// This longer usage is expected only while no known command has been given. Once one is
	// recognised, its own usage is printed instead.
	const std::string AllUsage =
		"usage: kxbt-inspect list FILE [--width N]\n"
		"       kxbt-inspect show FILE [--instance SEL] [--tick N | --time T] [--no-color] [--width N]\n"
		"       kxbt-inspect timeline FILE [--instance SEL] [--no-color] [--all] [--width N]\n"
		"       kxbt-inspect export FILE --json\n"
		"       kxbt-inspect html FILE [--instance SEL] -o page.html\n"
		"Run \"kxbt-inspect --help\" for the commands and their options.\n";
	const auto CommandUsage = [](const std::string& Command, const std::string& Usage) {
		return "usage: kxbt-inspect " + Command + " FILE" + Usage + "\nRun \"kxbt-inspect " + Command + " --help\" for the options.\n";
	};
	const std::string ShowUsage = CommandUsage("show", " [--instance SEL] [--tick N | --time T] [--no-color] [--width N]");
	const std::string ListUsage = CommandUsage("list", " [--width N]");
	struct FCase
	{
		std::vector<std::string> Arguments;
		std::string Err;
	};
	// A number too large for 64 bits gets the same message as a word, while -1 for --width is read
	// as a number and refused for its range. An option known to another command is told apart from
	// an unknown one: --all after show names timeline, but --bogus is just unknown. With
	// --no-color before show, the usage is still that of show.
	const FCase Cases[] = {
		{{}, "no command given\n" + AllUsage},
		{{"frobnicate", Trace}, "unknown command frobnicate\n" + AllUsage},
		{{"--bogus"}, "unknown option --bogus\n" + AllUsage},
		{{"list"}, "FILE is required\n" + ListUsage},
		{{"list", Trace, "extra"}, "unexpected argument \"extra\"\n" + ListUsage},
		{{"list", Trace, "--width", "-1"}, "--width: -1 is out of range 0 to 100000\n" + ListUsage},
		{{"export", Trace}, "--json is required\n" + CommandUsage("export", " --json")},
		{{"html", Trace}, "--output is required\n" + CommandUsage("html", " [--instance SEL] -o page.html")},
		{{"show", Trace, "--tick", "two"}, "--tick: \"two\" is not a whole number\n" + ShowUsage},
		{{"show", Trace, "--tick", "99999999999999999999"}, "--tick: \"99999999999999999999\" is not a whole number\n" + ShowUsage},
		{{"show", Trace, "--time", "nan"}, "--time: \"nan\" is not a number of seconds\n" + ShowUsage},
		{{"show", Trace, "--tick"}, "--tick needs a value\n" + ShowUsage},
		{{"show", Trace, "--tick", "1", "--time", "0.1"}, "--tick excludes --time\n" + ShowUsage},
		{{"list", Trace, "--instance", "guard"}, "--instance applies to show, timeline and html\n" + ListUsage},
		{{"--no-color", "show", Trace}, "--no-color applies to show and timeline: give it after the command\n" + ShowUsage},
		{{"timeline", Trace, "--bogus"}, "unknown option --bogus\n" + CommandUsage("timeline", " [--instance SEL] [--no-color] [--all] [--width N]")},
		{{"show", Trace, "--all"}, "--all applies to timeline\n" + ShowUsage},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Err);
		const FInspectRun Result = Run(Case.Arguments);
		EXPECT_EQ(Result.Status, 2);
		// Nothing may reach standard output here, so that a script reading it does not mistake a
		// usage text for results.
		EXPECT_EQ(Result.Out, "");
		EXPECT_EQ(Result.Err, "kxbt-inspect: " + Case.Err);
	}
}

TEST_F(FInspectTest, HelpListsEveryCommandAndOptionWithItsDefault)
{
	const FInspectRun Help = Run({"--help"});
	EXPECT_EQ(Help.Status, 0);
	EXPECT_EQ(Help.Err, "");
	for (const std::string Expected : {"kxbt-inspect show FILE [--instance SEL] [--tick N | --time T] [--no-color] [--width N]\n", "  --tick N ",
									   "(default: the last snapshot)", "  -o,--output FILE ", "Instance time is the instance's own game clock",
									   "Exit status: 0 when all went well"})
	{
		EXPECT_NE(Help.Out.find(Expected), std::string::npos) << Expected;
	}
	const FInspectRun Show = Run({"show", "--help"});
	EXPECT_EQ(Show.Status, 0);
	EXPECT_NE(Show.Out.find("Usage: kxbt-inspect show FILE [--instance SEL]"), std::string::npos);
	EXPECT_NE(Show.Out.find("  --time T "), std::string::npos);
	// --output belongs to html, so the help of show must leave it out although the general help
	// lists it.
	EXPECT_EQ(Show.Out.find("--output"), std::string::npos);

	// Options keep working where they stand after the command, in any order, the last one counting.
	const FInspectRun Late = Run({"show", "--tick", "0", "--no-color", WriteKnownTrace(), "--instance", "scout", "--instance", "guard", "--tick=+2"});
	EXPECT_EQ(Late.Status, 0) << Late.Err;
	EXPECT_EQ(FirstLine(Late.Out), "instance 11111111222222223333333344444444  tick 2  instance time 0.100 s  revision 3  state Running");
}

TEST_F(FInspectTest, TheSampleWriterTakesCountsInTheirRangesAndSaysThemInItsHelp)
{
	const FInspectRun Help = RunProgram(KXBT_TRACE_SAMPLE_PROGRAM, {"--help"});
	EXPECT_EQ(Help.Status, 0);
	EXPECT_NE(Help.Out.find("Usage: kxbt-trace-sample OUT [--instances N]"), std::string::npos) << Help.Out;
	EXPECT_NE(Help.Out.find("  --instances N         brains to simulate (1 to 100000, default 3)\n"), std::string::npos) << Help.Out;
	EXPECT_NE(Help.Out.find("(0 to 506, default 0)"), std::string::npos) << Help.Out;

	const std::string Usage =
		"usage: kxbt-trace-sample OUT [--instances N] [--snapshots M] [--extra-nodes K] [--filter TEXT]\n"
		"Run \"kxbt-trace-sample --help\" for the options.\n";
	const std::string Out = PathOf("sample.kxtrace");
	struct FCase
	{
		std::vector<std::string> Arguments;
		std::string Err;
	};
	// An empty argument list and an empty argument are different cases: the first lacks OUT, the
	// second gives it without a value. The numbers 0 and 1000001 lie one step outside their
	// ranges, and "+-5" has a sign too many to count as a number.
	const FCase Cases[] = {
		{{}, "OUT is required"},
		{{Out, "--bogus"}, "unknown option --bogus"},
		{{Out, "--instances", "0"}, "--instances: 0 is out of range 1 to 100000"},
		{{Out, "--snapshots", "1000001"}, "--snapshots: 1000001 is out of range 1 to 1000000"},
		{{Out, "--extra-nodes", "1.5"}, "--extra-nodes: \"1.5\" is not a whole number from 0 to 506"},
		{{Out, "--extra-nodes", "+-5"}, "--extra-nodes: \"+-5\" is not a whole number from 0 to 506"},
		{{Out, "--instances", "2", "extra"}, "unexpected argument \"extra\""},
		{{""}, "OUT: needs a non-empty value"},
	};
	for (const FCase& Case : Cases)
	{
		const FInspectRun Result = RunProgram(KXBT_TRACE_SAMPLE_PROGRAM, Case.Arguments);
		EXPECT_EQ(Result.Status, 2) << Case.Err;
		EXPECT_EQ(Result.Err, "kxbt-trace-sample: " + Case.Err + "\n" + Usage);
	}
	// Several cases above name this path together with a wrong option, so the arguments have to be
	// checked before the file is opened.
	EXPECT_FALSE(std::filesystem::exists(Out));

	// It says what it wrote, as the programs that record a run do.
	const FInspectRun Written = RunProgram(KXBT_TRACE_SAMPLE_PROGRAM, {Out, "--instances", "2", "--snapshots", "010"});
	ASSERT_EQ(Written.Status, 0) << Written.Err;
	const std::string Said = "trace: 20 snapshot packets written to " + Out + ", " + std::to_string(std::filesystem::file_size(Out)) + " bytes (";
	// Only the text up to the opening bracket is compared; what the program says inside the
	// brackets is left open.
	EXPECT_EQ(Written.Out.substr(0, Said.size()), Said) << Written.Out;
	EXPECT_EQ(std::count(Written.Out.begin(), Written.Out.end(), '\n'), 1) << Written.Out;
	const FInspectRun Listed = Run({"list", Out});
	EXPECT_EQ(std::count(Listed.Out.begin(), Listed.Out.end(), '\n'), 2) << Listed.Out;
	// Ten snapshots per instance are numbered from 0, hence ticks 0-9.
	EXPECT_NE(Listed.Out.find("ticks 0-9  packets 10"), std::string::npos) << Listed.Out;
}

TEST_F(FInspectTest, RawPacketsComeFromAFolderOrALengthPrefixedStream)
{
	const std::vector<FBtDebugSnapshot> Guard = InspectTest::MakeGuardSnapshots();
	const std::string Folder = PathOf("packets");
	std::filesystem::create_directories(Folder);
	const std::string Stream = PathOf("packets.stream");
	for (size_t Index = 0; Index < Guard.size(); ++Index)
	{
		const TArray<uint8> Bytes = Encoded(Guard[Index]);
		WriteBytes(Folder + "/packet-" + std::to_string(Index) + ".bin", Bytes.GetData(), size_t(Bytes.Num()));
		// Each packet is appended behind its length prefix, so the stream holds the guard's four
		// packets in tick order.
		WriteBytes(Stream, Bytes.GetData(), size_t(Bytes.Num()), true, std::ios::binary | std::ios::app);
	}
	const uint8 Garbage[] = {1, 2, 3};
	// Both extra files hold the same three bytes, yet only one undecodable packet is expected: the
	// .bin file is read as a packet and README.txt is passed over.
	WriteBytes(Folder + "/packet-9.bin", Garbage, sizeof(Garbage));
	WriteBytes(Folder + "/README.txt", Garbage, sizeof(Garbage));

	// An undecodable packet from a folder brings no owner or component with it. It gets a line of
	// its own with both ids 0 and is not counted against the guard.
	const std::string Unclaimed = "(no decoded packet)  owner id 0  component id 0  packets 0  incomplete 0  undecodable 1\n";
	const FInspectRun FromFolder = Run({"list", Folder});
	EXPECT_EQ(FromFolder.Status, 1);
	EXPECT_EQ(FromFolder.Out, GuardLine + "\n" + Unclaimed);
	EXPECT_EQ(FromFolder.Err, "kxbt-inspect: " + Folder + ": 1 undecodable packet skipped\n");

	// The second argument is the file fed to standard input, which "-" tells the command to read.
	const FInspectRun FromStream = Run({"timeline", "-"}, Stream);
	EXPECT_EQ(FromStream.Status, 0) << FromStream.Err;
	EXPECT_EQ(std::count(FromStream.Out.begin(), FromStream.Out.end(), '\n'), 4);

	// A stream cut inside its last packet keeps the packets before it.
	std::filesystem::resize_file(Stream, std::filesystem::file_size(Stream) - 1);
	const FInspectRun CutStream = Run({"list", "-"}, Stream);
	EXPECT_EQ(CutStream.Status, 1);
	// Losing the last packet takes tick 3 away, so the count falls to 3 and both ranges end
	// earlier, at 0.100 s and tick 2.
	EXPECT_EQ(CutStream.Out, Replace(Replace(GuardLine, "packets 4", "packets 3"), "0.150 s  ticks 0-3", "0.100 s  ticks 0-2") + "\n");
	// Packets are counted from 1 in this message, so packet 4 is the snapshot at index 3.
	EXPECT_EQ(CutStream.Err, "kxbt-inspect: -: the packet stream is cut short inside packet 4; 1 incomplete packet skipped\n");
}

TEST_F(FInspectTest, ThePageEmbedsTheTraceSoThatNoTextCanEndItsScript)
{
	// The owner name contains the tag that ends a script block, an HTML entity that must not be
	// turned into a plain "&", and U+2028, which older JavaScript treats as the end of a line.
	const std::string Hostile = "/Game/</script><script>alert(1)</script>&amp;\u2028Guard";
	const std::string Trace = WriteTrace("hostile.kxtrace", [&] {
		FBtDebugSnapshot Snapshot = InspectTest::MakeGuardSnapshots()[2];
		Snapshot.OwnerName = FString(Hostile.c_str());
		Snapshot.Nodes[1].Label = TEXT("<img src=x onerror=alert(2)>");
		EmitGuard(Snapshot);
	});
	const std::string Page = PathOf("page.html");
	const FInspectRun Result = Run({"html", Trace, "-o", Page});
	ASSERT_EQ(Result.Status, 0) << Result.Err;
	std::ifstream Stream(Page);
	// The extra brackets around the first argument are needed; without them C++ would read this
	// line as the declaration of a function.
	const std::string Html((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
	// These searches cover the whole page, so the text must not appear raw in the markup either,
	// not just in the data block.
	EXPECT_EQ(Html.find("<script>alert"), std::string::npos);
	EXPECT_EQ(Html.find("<img"), std::string::npos);
	EXPECT_EQ(Html.find("\u2028"), std::string::npos);

	const std::string Open = "<script id=\"kxbt-data\" type=\"application/json\">";
	const size_t Begin = Html.find(Open);
	ASSERT_NE(Begin, std::string::npos);
	// The block is taken to end at the first closing tag, as a browser does. If the owner name
	// were written raw, the cut would fall inside it and parse would throw.
	const size_t End = Html.find("</script>", Begin);
	const nlohmann::json Data = nlohmann::json::parse(Html.substr(Begin + Open.size(), End - Begin - Open.size()));
	ASSERT_EQ(Data["Instances"].size(), 1u);
	// The parsed name equals the one put in, so the escaping changes only how the text is written
	// and loses none of it.
	EXPECT_EQ(Data["Instances"][0]["OwnerName"], Hostile);
	EXPECT_EQ(Data["Instances"][0]["Nodes"][1]["Label"], "<img src=x onerror=alert(2)>");
	EXPECT_EQ(Data["Instances"][0]["Snapshots"][0]["Nodes"][1]["Phase"], "Running");
	// The page loads nothing: no address outside itself.
	EXPECT_EQ(Html.find("src=\"http"), std::string::npos);
	EXPECT_EQ(Html.find("href=\"http"), std::string::npos);
}

TEST_F(FInspectTest, APageWithoutSelectionHoldsTheFirstFewInstancesAndSaysSo)
{
	const std::string Trace = WriteTrace("crowd.kxtrace", [&] {
		// Nine instances are one more than the page holds without a selection, the smallest number
		// that makes it leave one out.
		for (uint32 Number = 1; Number <= 9; ++Number)
		{
			FBtDebugSnapshot Snapshot = InspectTest::MakeScoutSnapshot();
			// The snapshots differ in the last part of the id. With the same id they would count
			// as one instance and the limit would not be reached.
			Snapshot.Instance = FGuid(0xAAAAu, 0u, 0u, Number);
			Snapshot.OwnerName = FString::Printf(TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Scout_%u"), Number);
			EmitScout(Snapshot);
		}
	});
	const FInspectRun Result = Run({"html", Trace, "-o", PathOf("page.html")});
	EXPECT_EQ(Result.Status, 0);
	// Leaving instances out is not an error: the status is 0 and the note goes to standard error.
	// The page repeats it for a reader who never saw the command run.
	EXPECT_EQ(Result.Err, "kxbt-inspect: note: This page holds the first 8 of 9 instances; choose others with --instance.\n");
	std::ifstream Stream(PathOf("page.html"));
	const std::string Html((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
	EXPECT_NE(Html.find("This page holds the first 8 of 9 instances"), std::string::npos);
	// The ninth instance is the one dropped, and no other owner name contains "Scout_9", so
	// finding it would mean that its data had been embedded.
	EXPECT_EQ(Html.find("Scout_9"), std::string::npos);
}
