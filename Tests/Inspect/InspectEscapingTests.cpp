// kxbt-inspect on a trace whose texts carry terminal controls: no command lets one reach the terminal.

#include "InspectTestSupport.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace
{
	/** The guard's attack tick with a control sequence in every kind of text that the commands print. */
	std::vector<FBtDebugSnapshot> MakeHostileSnapshots()
	{
		std::vector<FBtDebugSnapshot> Snapshots = InspectTest::MakeGuardSnapshots();
		for (FBtDebugSnapshot& Snapshot : Snapshots)
		{
			// A clipboard write (OSC 52), a title change, a C1 CSI, a screen clear, CR/LF and DEL.
			Snapshot.OwnerName = TEXT("/Game/Guard\x1b]52;c;cHduZWQ=\x07_1");
			Snapshot.ComponentName = TEXT("/Game/Guard_1.Brain\x9b""2J");
			Snapshot.Nodes[1].Path = TEXT("Main/0:\x1b]0;pwned\x07""Attack");
			Snapshot.Nodes[1].Label = TEXT("Att\x1b[2Jack");
			Snapshot.Nodes[1].ClassPath = TEXT("/Script/ArenaGame.Strike\x9b""31mTask");
			Snapshot.Nodes[2].Path = TEXT("Main/1:Patrol\r\n");
			for (FBtTraceEvent& Decision : Snapshot.Nodes[1].Decisions)
			{
				Decision.Detail = TEXT("Enemy\rInSight\x85");
			}
			for (FBtDebugValue& Value : Snapshot.Nodes[2].Values)
			{
				Value.Value = TEXT("3\x7f\x1b[8m");
			}
		}
		Snapshots[3].Error = TEXT("Main/0:Attack: Lost\x1b[31m its target.\x9f");
		return Snapshots;
	}

	/** The terminal controls that must not come out: C0 but for the line ends, DEL and C1 in UTF-8. */
	std::string ControlsIn(const std::string& Text)
	{
		std::string Found;
		for (size_t Index = 0; Index < Text.size(); ++Index)
		{
			const unsigned char Character = static_cast<unsigned char>(Text[Index]);
			const bool bC1 = Character == 0xc2 && Index + 1 < Text.size() && (static_cast<unsigned char>(Text[Index + 1]) & 0xe0) == 0x80;
			if ((Character < 0x20 && Character != '\n') || Character == 0x7f || bC1)
			{
				Found += "byte " + std::to_string(Character) + " at " + std::to_string(Index) + "; ";
			}
		}
		return Found;
	}

	bool Contains(const std::string& Text, const std::string& Part)
	{
		return Text.find(Part) != std::string::npos;
	}
}

TEST_F(FInspectTest, NoCommandPassesAControlCharacterOfTheTraceToTheTerminal)
{
	const std::string Trace = WriteTrace("hostile.kxtrace", [this] {
		for (const FBtDebugSnapshot& Snapshot : MakeHostileSnapshots())
		{
			EmitGuard(Snapshot);
		}
		EmitScout(InspectTest::MakeScoutSnapshot());
	});
	struct FCase
	{
		std::vector<std::string> Arguments;
		std::vector<std::string> Shown;
	};
	const FCase Cases[] = {
		{{"list", Trace}, {"owner \"/Game/Guard\\x1b]52;c;cHduZWQ=\\x07_1\"", "component \"/Game/Guard_1.Brain\\u009b2J\""}},
		{{"show", Trace, "--tick", "2", "--no-color"},
		 {"  [1] Main/0:\\x1b]0;pwned\\x07Attack \"Att\\x1b[2Jack\"  Strike\\u009b31mTask  Running",
		  "      decision GuardEnter Success \"Enemy\\x0dInSight\\u0085\"\n", "  [2] Main/1:Patrol\\x0d\\n \"Patrol\"  PatrolTask",
		  "      value \"Waypoint\" = \"3\\x7f\\x1b[8m\"  (tick 1)\n",
		  // The note on standard error names the owner too.
		  "(owner \"/Game/Guard\\x1b]52;c;cHduZWQ=\\x07_1\")"}},
		{{"show", Trace, "--no-color"}, {"error      \"Main/0:Attack: Lost\\x1b[31m its target.\\u009f\"\n"}},
		{{"timeline", Trace, "--no-color", "--all"},
		 {"entered Main/0:\\x1b]0;pwned\\x07Attack  exited Main/1:Patrol\\x0d\\n (Cancelled)",
		  "faulted Main/0:\\x1b]0;pwned\\x07Attack \"Lost its target.\""}},
		{{"timeline", Trace, "--no-color"},
		 {"entered Main/0:\\x1b]0;pwned\\x07Attack  exited Main/1:Patrol\\x0d\\n Failure (Cancelled)",
		  "decided Main/0:\\x1b]0;pwned\\x07Attack GuardEnter \"EnemyInSight\" Success"}},
		// JSON escapes what it must; DEL and the C1 controls get escapes that mean the same.
		{{"export", Trace, "--json"}, {"\"Enemy\\rInSight\\u0085\"", "\"3\\u007f\\u001b[8m\"", "Strike\\u009b31mTask"}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Arguments[0]);
		const FInspectRun Result = Run(Case.Arguments);
		EXPECT_EQ(Result.Status, 0) << Result.Err;
		EXPECT_EQ(ControlsIn(Result.Out), "");
		EXPECT_EQ(ControlsIn(Result.Err), "");
		for (const std::string& Shown : Case.Shown)
		{
			EXPECT_TRUE(Contains(Result.Out + Result.Err, Shown)) << Shown << "\nin\n" << Result.Out << Result.Err;
		}
	}

	// The export still carries the texts themselves.
	const FInspectRun Export = Run({"export", Trace, "--json"});
	std::istringstream Lines(Export.Out);
	std::string Line;
	for (int Skip = 0; Skip < 3; ++Skip)
	{
		std::getline(Lines, Line);
	}
	const nlohmann::json Tick2 = nlohmann::json::parse(Line);
	EXPECT_EQ(Tick2["Nodes"][1]["Path"], std::string("Main/0:\x1b]0;pwned\x07" "Attack"));
	EXPECT_EQ(Tick2["Nodes"][2]["Values"][0]["Value"], std::string("3\x7f\x1b[8m"));
	EXPECT_EQ(Tick2["ComponentName"], std::string("/Game/Guard_1.Brain\xc2\x9b" "2J"));
}

namespace
{
	/** A snapshot of the page's data rebuilt from its delta against the one before, as the format says (InspectJson::Delta). */
	nlohmann::json ApplyDelta(const nlohmann::json& Before, const nlohmann::json& Delta)
	{
		if (Before.is_array())
		{
			nlohmann::json List = nlohmann::json::array();
			for (size_t Index = Delta.value("D", size_t(0)); Index < Before.size(); ++Index)
			{
				List.push_back(Before[Index]);
			}
			for (const nlohmann::json& Change : Delta.value("S", nlohmann::json::array()))
			{
				List[Change[0].get<size_t>()] = ApplyDelta(List[Change[0].get<size_t>()], Change[1]);
			}
			if (Delta.contains("L"))
			{
				List.erase(List.begin() + Delta["L"].get<std::ptrdiff_t>(), List.end());
			}
			for (const nlohmann::json& Added : Delta.value("A", nlohmann::json::array()))
			{
				List.push_back(List.empty() ? Added : ApplyDelta(List.back(), Added));
			}
			return List;
		}
		if (!Before.is_object() || !Delta.is_object())
		{
			return Delta;
		}
		nlohmann::json After = Before;
		for (const auto& [Key, Change] : Delta.items())
		{
			After[Key] = Before.contains(Key) ? ApplyDelta(Before[Key], Change) : Change;
		}
		return After;
	}
}

TEST_F(FInspectTest, ThePageGetsWhatTheTerminalShowsOfEachNode)
{
	const std::string Trace = WriteTrace("known.kxtrace", [this] {
		for (const FBtDebugSnapshot& Snapshot : InspectTest::MakeGuardSnapshots())
		{
			EmitGuard(Snapshot);
		}
	});
	const std::string Page = PathOf("page.html");
	ASSERT_EQ(Run({"html", Trace, "-o", Page}).Status, 0);
	std::ifstream Stream(Page);
	const std::string Html((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
	// The template's line on how it is built stays out of the pages.
	EXPECT_EQ(Html.rfind("<!DOCTYPE html>", 0), 0u);

	const std::string Open = "<script id=\"kxbt-data\" type=\"application/json\">";
	const size_t Begin = Html.find(Open) + Open.size();
	const nlohmann::json Data = nlohmann::json::parse(Html.substr(Begin, Html.find("</script>", Begin) - Begin));
	nlohmann::json Guard = Data["Instances"][0];
	// The first snapshot comes whole, each later one as what changed since the one before.
	for (size_t Index = 1; Index < Guard["Snapshots"].size(); ++Index)
	{
		Guard["Snapshots"][Index] = ApplyDelta(Guard["Snapshots"][Index - 1], Guard["Snapshots"][Index]);
	}
	EXPECT_EQ(Guard["Snapshots"][2]["TickNumber"], 2);
	EXPECT_EQ(Guard["Nodes"][0]["ShortClass"], "BtSelector");
	EXPECT_EQ(Guard["Nodes"][1]["ShortClass"], "StrikeTask");
	// Tick 2: the attack runs and holds the door, the patrol is complete after its cancellation.
	const nlohmann::json& Attack = Guard["Snapshots"][2]["Nodes"][1];
	const nlohmann::json& Patrol = Guard["Snapshots"][2]["Nodes"][2];
	EXPECT_EQ(Attack["ShownResult"], "");
	EXPECT_EQ(Attack["ShownExit"], "");
	EXPECT_EQ(Attack["ShownResource"], "Door");
	EXPECT_EQ(Attack["Values"][0]["bTimer"], true);
	EXPECT_EQ(Patrol["ShownResult"], "Failure");
	EXPECT_EQ(Patrol["ShownExit"], "Cancelled");
	EXPECT_EQ(Patrol["ShownResource"], "");
	EXPECT_EQ(Patrol["Values"][0]["bTimer"], false);
	ASSERT_EQ(Patrol["Observations"].size(), 3u);
	EXPECT_EQ(Patrol["Observations"][1]["Kind"], "Cancel");
	EXPECT_EQ(Patrol["Observations"][1]["ShownReason"], "");
	EXPECT_EQ(Patrol["Observations"][2]["ShownReason"], "Cancelled");
	// Tick 3: the attack released the door, which the record names "None".
	EXPECT_EQ(Guard["Snapshots"][3]["Nodes"][1]["Resource"], "None");
	EXPECT_EQ(Guard["Snapshots"][3]["Nodes"][1]["ShownResource"], "");
}
