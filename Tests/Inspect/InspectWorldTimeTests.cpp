// kxbt-inspect beside the world's clock: list and show give the world time of a trace's frame events, and only when it has them.

#include "InspectTestSupport.h"

#include <cmath>

namespace
{
	/** Sends the world program's frame event, as the world does before each frame. */
	void SendFrame(uint64 Frame, double WorldSeconds)
	{
		// Built once, on the first call, and shared by later ones. The writer fills the fields in
		// this order, so Frame has to go in before WorldMicroseconds.
		static const FTraceEventDefinition FrameEvent(TEXT("KXWorld"), TEXT("Frame"),
			{{TEXT("Frame"), ETraceFieldType::UInt64}, {TEXT("WorldMicroseconds"), ETraceFieldType::UInt64}});
		// Time travels as whole microseconds, so 10.25 s is sent as 10250000. Rounding keeps a
		// product that lands just under a whole number from losing a microsecond.
		EXPECT_TRUE(FTraceEventWriter(FrameEvent).Field(Frame).Field(uint64(std::llround(WorldSeconds * 1e6))).Send(FTraceChannels::Register(TEXT("KXWorldChannel"))));
	}

	// Gives the whole line around the first match, without its newline, or an empty string when
	// nothing matches. An empty line would pass a check that some text is absent, so pair such a
	// check with one for text that must be there.
	std::string LineOf(const std::string& Text, const std::string& Containing)
	{
		const size_t At = Text.find(Containing);
		if (At == std::string::npos)
		{
			return std::string();
		}
		const size_t Begin = Text.rfind('\n', At);
		const size_t Start = Begin == std::string::npos ? 0 : Begin + 1;
		// On a last line without a newline, find gives npos; the count is then larger than what is
		// left, and substr stops at the end of the text.
		return Text.substr(Start, Text.find('\n', At) - Start);
	}

	class FInspectWorldTimeTest : public FInspectTest
	{
	protected:
		void SetUp() override
		{
			FInspectTest::SetUp();
			// Without this the channel's frame events would not reach the trace. TearDown undoes
			// the two steps in reverse order.
			FTraceChannels::Register(TEXT("KXWorldChannel")).SetEnabled(true);
		}
		void TearDown() override
		{
			FTraceChannels::Register(TEXT("KXWorldChannel")).SetEnabled(false);
			FInspectTest::TearDown();
		}

		/** The scout before any frame; the guard's ticks 0-1 in the frame at 10 s, 2-3 in the frame at 10.25 s. */
		std::string WriteFramedTrace()
		{
			// The order of the calls is the test data: a snapshot belongs to the last frame event
			// sent before it.
			return WriteTrace("framed.kxtrace", [this] {
				EmitScout(InspectTest::MakeScoutSnapshot());
				const std::vector<FBtDebugSnapshot> Guard = InspectTest::MakeGuardSnapshots();
				SendFrame(600, 10.0);
				EmitGuard(Guard[0]);
				EmitGuard(Guard[1]);
				SendFrame(615, 10.25);
				EmitGuard(Guard[2]);
				EmitGuard(Guard[3]);
			});
		}
	};
}

TEST_F(FInspectWorldTimeTest, ListGivesTheWorldTimeOfTheFramesOfTheFirstAndLastSnapshot)
{
	const FInspectRun Result = Run({"list", WriteFramedTrace()});
	ASSERT_EQ(Result.Status, 0) << Result.Err;
	EXPECT_NE(LineOf(Result.Out, "Guard_1").find("  instance time 0.000 s to 0.150 s  world time 10.000 s to 10.250 s  ticks 0-3  "), std::string::npos)
		<< Result.Out;
	// Sent before the first frame event: its world time is unknown, and the line says nothing of it.
	const std::string Scout = LineOf(Result.Out, "Scout_7");
	// The tick range follows the instance time directly, which leaves no place for a world time
	// between them.
	EXPECT_NE(Scout.find("  instance time 0.500 s to 0.500 s  ticks 10-10  "), std::string::npos) << Result.Out;
	EXPECT_EQ(Scout.find("world time"), std::string::npos) << Result.Out;
}

TEST_F(FInspectWorldTimeTest, ShowGivesTheWorldTimeOfTheShownSnapshotsFrame)
{
	const std::string Trace = WriteFramedTrace();
	struct FCase
	{
		std::vector<std::string> Choice;
		std::string Header;
	};
	// Ticks 1 and 2 lie on either side of the second frame event, so they must differ by the 0.25
	// s between frames. Without a choice, the last snapshot is shown.
	const FCase Cases[] = {
		{{"--tick", "1"}, "  tick 1  instance time 0.050 s  world time 10.000 s  revision "},
		{{"--tick", "2"}, "  tick 2  instance time 0.100 s  world time 10.250 s  revision "},
		{{}, "  tick 3  instance time 0.150 s  world time 10.250 s  revision "},
	};
	for (const FCase& Case : Cases)
	{
		std::vector<std::string> Arguments = {"show", Trace, "--instance", "guard"};
		Arguments.insert(Arguments.end(), Case.Choice.begin(), Case.Choice.end());
		const FInspectRun Result = Run(Arguments);
		ASSERT_EQ(Result.Status, 0) << Result.Err;
		// Only the header line is searched, so a match further down cannot satisfy the check.
		EXPECT_NE(Result.Out.substr(0, Result.Out.find('\n')).find(Case.Header), std::string::npos) << Result.Out;
	}
	const FInspectRun Scout = Run({"show", Trace, "--instance", "scout"});
	ASSERT_EQ(Scout.Status, 0) << Scout.Err;
	EXPECT_EQ(Scout.Out.find("world time"), std::string::npos) << Scout.Out;
}

TEST_F(FInspectWorldTimeTest, ATraceWithoutFrameEventsNamesOnlyTheInstanceTime)
{
	const std::string Trace = WriteKnownTrace();
	for (const std::vector<std::string>& Command : {std::vector<std::string>{"list", Trace}, std::vector<std::string>{"show", Trace}})
	{
		const FInspectRun Result = Run(Command);
		ASSERT_EQ(Result.Status, 0) << Result.Err;
		EXPECT_NE(Result.Out.find("instance time "), std::string::npos) << Result.Out;
		EXPECT_EQ(Result.Out.find("world time"), std::string::npos) << Result.Out;
	}
}
