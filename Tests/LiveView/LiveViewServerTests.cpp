// The live view over loopback: the instance list, the stream against what was emitted, plain errors, the address it binds.

// First: the engine's headers define a check() macro that the HTTP library must not see.
#include <httplib.h>

#include "LiveView.h"

#include "BtSnapshotSamples.h"
#include "CoreUObject.h"
#include "Debug/BtDebugSnapshot.h"
#include "HAL/IConsoleManager.h"
#include "InspectJson.h"
#include "ObjectTrace.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using InspectJson::FJson;
	using namespace std::chrono_literals;

	// The smallest object that can be created with NewObject, used as the owner and component that
	// Emit asks for.
	class ULiveViewTestObject : public UObject
	{
		DECLARE_CLASS(ULiveViewTestObject, UObject, CLASS_None)

	public:
		ULiveViewTestObject() = default;
	};

	// Polls Done every 5 ms and returns false once Limit has passed. Done is asked before the
	// clock is read, so a condition that already holds succeeds at once, while a slow Done can
	// overrun the limit.
	bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s)
	{
		const auto End = std::chrono::steady_clock::now() + Limit;
		while (!Done())
		{
			if (std::chrono::steady_clock::now() > End)
			{
				return false;
			}
			std::this_thread::sleep_for(5ms);
		}
		return true;
	}

	/** One server-sent event. */
	struct FEvent
	{
		std::string Name;
		FJson Data;
	};

	/** Splits "event: NAME\ndata: JSON\n\n" blocks off the front of Text. */
	void TakeEvents(std::string& Text, std::vector<FEvent>& Out)
	{
		// Only blocks closed by an empty line are taken; an unfinished one stays in Text until
		// more bytes arrive. From "event: a\ndata: 1\n\neve" one event comes out and "eve" is
		// left.
		for (size_t End = Text.find("\n\n"); End != std::string::npos; End = Text.find("\n\n"))
		{
			const std::string Block = Text.substr(0, End);
			Text.erase(0, End + 2);
			FEvent Event;
			for (size_t Start = 0; Start < Block.size();)
			{
				// The block's last line has no newline, so npos is cut down to the block's size;
				// Start then moves one past the end and the loop stops.
				const size_t LineEnd = std::min(Block.find('\n', Start), Block.size());
				const std::string Line = Block.substr(Start, LineEnd - Start);
				if (Line.rfind("event: ", 0) == 0)
				{
					Event.Name = Line.substr(7);
				}
				else if (Line.rfind("data: ", 0) == 0)
				{
					Event.Data = FJson::parse(Line.substr(6));
				}
				Start = LineEnd + 1;
			}
			Out.push_back(std::move(Event));
		}
	}

	/** Follows /api/stream on a thread of its own, as a page does. */
	class FStreamClient
	{
	public:
		// The request runs on the new thread for as long as the stream stays open, so the
		// constructor returns at once and tests poll Named for what has arrived.
		FStreamClient(int Port, const std::string& Selector)
			: Thread([this, Port, Selector] {
				  httplib::Client Client("127.0.0.1", Port);
				  // Ends the request after five seconds of silence. The callback, and with it
				  // bStop, is only reached when data comes in, so this also bounds the join in the
				  // destructor.
				  Client.set_read_timeout(5, 0);
				  Client.Get(("/api/stream?instance=" + Selector).c_str(), [this](const char* Data, size_t Size) {
					  const std::lock_guard<std::mutex> Lock(Mutex);
					  Pending.append(Data, Size);
					  TakeEvents(Pending, Events);
					  // Returning false makes the HTTP client drop the connection, which is how a
					  // page leaves.
					  return !bStop;
				  });
			  })
		{
		}

		// The lock is released before the join: the callback needs the same mutex, and holding it
		// here would leave both threads waiting for each other.
		~FStreamClient()
		{
			{
				const std::lock_guard<std::mutex> Lock(Mutex);
				bStop = true;
			}
			Thread.join();
		}

		// Returns copies, so a test can go on reading them while the stream adds more events.
		std::vector<FJson> Named(const std::string& Name)
		{
			const std::lock_guard<std::mutex> Lock(Mutex);
			std::vector<FJson> Out;
			for (const FEvent& Event : Events)
			{
				if (Event.Name == Name)
				{
					Out.push_back(Event.Data);
				}
			}
			return Out;
		}

	private:
		std::mutex Mutex;
		std::string Pending;
		std::vector<FEvent> Events;
		bool bStop = false;
		// Must stay the last member. Members are initialized in the order of declaration, and the
		// thread uses the mutex, the buffers and bStop as soon as it starts.
		std::thread Thread;
	};

	// Packet tells how a snapshot travelled, which a snapshot built in the test cannot match. The
	// parameter is a copy, so the caller's JSON keeps its Packet.
	FJson WithoutPacket(FJson Snapshot)
	{
		Snapshot.erase("Packet");
		return Snapshot;
	}

	class FLiveViewTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			Filter->Set(TEXT(""));
			std::string Error;
			ASSERT_TRUE(View.Start(Options(), Error)) << Error;
		}
		void TearDown() override { View.Stop(); }

		// SetUp calls this, not a constructor, so the override of a derived fixture is in force
		// before the server starts.
		virtual FLiveViewOptions Options() const { return FLiveViewOptions(); }
		int Port() const { return View.GetAddress().Port; }

		/** A snapshot of guard Guard at tick Tick whose phases move with the tick. */
		static FBtDebugSnapshot Guard(int32 Guard, int64 Tick, EBtInstanceState State = EBtInstanceState::Running)
		{
			FBtDebugSnapshot Snapshot;
			// The id depends on the guard number alone, so all ticks of one guard count as one
			// instance: guard 1 is always (2, 2, 3, 4).
			Snapshot.Instance = FGuid(uint32(Guard + 1), 2, 3, 4);
			Snapshot.Revision = Tick;
			Snapshot.TickNumber = Tick;
			Snapshot.GameTime = double(Tick) * 0.05;
			Snapshot.State = State;
			Snapshot.OwnerName = FString::Printf(TEXT("/Game/GuardPosts.GuardPosts:PersistentLevel.Guard_%d"), Guard);
			Snapshot.ComponentName = Snapshot.OwnerName + TEXT(".Brain");
			Snapshot.WorldName = TEXT("/Game/GuardPosts.GuardPosts");
			Snapshot.bCapturedValues = true;
			for (int32 Index = 0; Index < 3; ++Index)
			{
				FBtDebugNode& Node = Snapshot.Nodes.AddDefaulted_GetRef();
				Node.Index = Index;
				// Node 0 is the root, and nodes 1 and 2 are its children.
				Node.Parent = Index == 0 ? -1 : 0;
				Node.Label = FString::Printf(TEXT("Step %d"), Index);
				// At tick 1 the three phases are Complete, Running, Complete; at tick 2 each one
				// flips. A snapshot mixed up with its neighbour therefore differs in its nodes
				// too, not just in its tick.
				Node.Phase = (Tick + Index) % 2 == 0 ? EBtPhase::Running : EBtPhase::Complete;
			}
			Snapshot.TotalNodes = 3;
			return Snapshot;
		}

		// Both guards are sent with the same two objects; what tells them apart is the id and the
		// names inside the snapshot.
		void Emit(const FBtDebugSnapshot& Snapshot) { FBtDebugCapture::Emit(Snapshot, Owner.Get(), Component.Get()); }

		// A failed request gives an empty FJson rather than a test failure, so a WaitFor condition
		// can simply ask again.
		FJson Instances()
		{
			httplib::Client Client("127.0.0.1", Port());
			const httplib::Result Result = Client.Get("/api/instances");
			return Result && Result->status == 200 ? FJson::parse(Result->body) : FJson();
		}

		IConsoleVariable* const Filter = IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter"));
		FLiveView View;
		// Strong pointers keep the objects from being garbage collected while the test still emits
		// with them and compares their ids.
		TStrongObjectPtr<ULiveViewTestObject> Owner{NewObject<ULiveViewTestObject>()};
		TStrongObjectPtr<ULiveViewTestObject> Component{NewObject<ULiveViewTestObject>()};
	};
}

TEST_F(FLiveViewTest, ListsEveryInstanceSeenWithItsNamesLastTickAndState)
{
	for (int64 Tick = 1; Tick <= 3; ++Tick)
	{
		Emit(Guard(1, Tick));
	}
	Emit(Guard(2, 7, EBtInstanceState::Stopped));
	// The list may lag behind Emit, hence the polling. The size is checked first, so element 0 is
	// only read once both guards are listed.
	ASSERT_TRUE(WaitFor([&] { return Instances().size() == 2 && Instances()[0]["LastTick"] == 3; }));
	const FJson Listed = Instances();
	struct FExpected
	{
		FBtDebugSnapshot Last;
		int64 Snapshots;
	};
	// Guard 1 was emitted three times and must show only its last tick, with a count of 3; guard 2
	// was emitted once, at tick 7.
	const FExpected Expected[] = {{Guard(1, 3), 3}, {Guard(2, 7, EBtInstanceState::Stopped), 1}};
	for (size_t Index = 0; Index < 2; ++Index)
	{
		SCOPED_TRACE(Index);
		const FBtDebugSnapshot& Last = Expected[Index].Last;
		EXPECT_EQ(Listed[Index]["Instance"], Last.Instance.ToString().ToUTF8());
		EXPECT_EQ(Listed[Index]["OwnerName"], Last.OwnerName.ToUTF8());
		EXPECT_EQ(Listed[Index]["ComponentName"], Last.ComponentName.ToUTF8());
		EXPECT_EQ(Listed[Index]["LastTick"], Last.TickNumber);
		EXPECT_EQ(Listed[Index]["State"], UEnum::GetValueName(Last.State).ToUTF8());
		EXPECT_EQ(Listed[Index]["Snapshots"], Expected[Index].Snapshots);
	}
}

TEST_F(FLiveViewTest, StreamsEachSnapshotOfTheSelectedInstancesAsTheExportWritesIt)
{
	// The selector is in lower case while the owner is named Guard_1, so the match has to ignore
	// case and accept a part of the name.
	FStreamClient Stream(Port(), "guard_1");
	// Nothing is emitted before the status arrives. A page that joins late starts from the latest
	// snapshot, so earlier ticks would be missing from the comparison below.
	ASSERT_TRUE(WaitFor([&] { return !Stream.Named("status").empty(); })) << "the stream sends its status at once";

	// Guard 1 in several packet sizes, a large one in several chunks; guard 2 is not selected.
	std::vector<FBtDebugSnapshot> Sent;
	for (int64 Tick = 1; Tick <= 4; ++Tick)
	{
		Sent.push_back(Guard(1, Tick));
		Emit(Sent.back());
		Emit(Guard(2, Tick));
	}
	// The large snapshot takes over guard 1's id and names, so the open stream selects it as a
	// further snapshot of the same instance.
	FBtDebugSnapshot Large = BtSnapshotSamples::MakeSequenceTreeSnapshot();
	Large.Instance = Sent[0].Instance;
	Large.OwnerName = Sent[0].OwnerName;
	Large.ComponentName = Sent[0].ComponentName;
	TArray<uint8> Packet;
	ASSERT_TRUE(FBtDebugCapture::Encode(Large, Packet));
	// More than twice ChunkBytes means at least three chunks, so the server has to put the packet
	// together again.
	ASSERT_GT(Packet.Num(), 2 * FBtDebugCapture::ChunkBytes);
	Sent.push_back(Large);
	Emit(Large);

	// The wait ends at five snapshots or more, and the exact comparison after it then catches one
	// of guard 2 that slipped in.
	ASSERT_TRUE(WaitFor([&] { return Stream.Named("snapshot").size() >= Sent.size(); }));
	const std::vector<FJson> Received = Stream.Named("snapshot");
	ASSERT_EQ(Received.size(), Sent.size());
	for (size_t Index = 0; Index < Sent.size(); ++Index)
	{
		SCOPED_TRACE(Index);
		EXPECT_EQ(WithoutPacket(Received[Index]), WithoutPacket(InspectJson::Snapshot(Sent[Index], FBtSnapshotPacketInfo())));
		EXPECT_EQ(Received[Index]["Packet"]["OwnerId"], FObjectTrace::GetObjectId(Owner.Get()));
	}
	EXPECT_EQ(Received.back()["Packet"]["Bytes"], Packet.Num());

	// A page that joins later starts from the latest snapshot of each instance it follows.
	FStreamClient Late(Port(), Sent[0].Instance.ToString().ToUTF8());
	// This selector is the instance id instead of a name. The first snapshot must be the large
	// one, not tick 1.
	ASSERT_TRUE(WaitFor([&] { return !Late.Named("snapshot").empty(); }));
	EXPECT_EQ(WithoutPacket(Late.Named("snapshot")[0]), WithoutPacket(Received.back()));
}

TEST_F(FLiveViewTest, BadRequestsGetPlainErrors)
{
	struct FCase
	{
		const char* Name;
		std::function<httplib::Result(httplib::Client&)> Send;
		int Status;
	};
	const std::string LongPath = "/api/instances?instance=" + std::string(20000, 'x');
	const std::string LargeBody(1 << 20, 'x');
	const FCase Cases[] = {
		{"unknown path", [](httplib::Client& Client) { return Client.Get("/etc/passwd"); }, 404},
		{"unknown api", [](httplib::Client& Client) { return Client.Get("/api/console"); }, 404},
		{"another method", [](httplib::Client& Client) { return Client.Post("/api/instances", "{}", "application/json"); }, 404},
		{"over-long path", [&](httplib::Client& Client) { return Client.Get(LongPath.c_str()); }, 414},
		{"over-long body", [&](httplib::Client& Client) { return Client.Post("/api/instances", LargeBody, "text/plain"); }, 413},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		httplib::Client Client("127.0.0.1", Port());
		const httplib::Result Result = Case.Send(Client);
		// A refusal has to be a real HTTP answer, not a dropped connection; the lines below also
		// read through Result.
		ASSERT_TRUE(Result) << httplib::to_string(Result.error());
		EXPECT_EQ(Result->status, Case.Status);
		EXPECT_EQ(Result->get_header_value("Content-Type"), "text/plain; charset=utf-8");
		// With 0 as its position, rfind only tests the start of the body, so a 404 must begin with
		// "404 ".
		EXPECT_EQ(Result->body.rfind(std::to_string(Case.Status) + " ", 0), 0u) << Result->body;
	}
	// A header line longer than the server reads is refused too, with or without an answer.
	httplib::Client Client("127.0.0.1", Port());
	const httplib::Result Result = Client.Get("/", {{"X-Padding", std::string(20000, 'x')}});
	// The message is only evaluated when the check fails, and then Result does hold an answer to
	// read the status from.
	EXPECT_TRUE(!Result || Result->status >= 400) << Result->status;
	// None of it reached the instances.
	EXPECT_EQ(Instances(), FJson::array());
}

TEST_F(FLiveViewTest, ListensOnLoopbackAloneByDefault)
{
	EXPECT_EQ(View.GetAddress().Host, "127.0.0.1");
	EXPECT_EQ(View.GetUrl(), "http://127.0.0.1:" + std::to_string(Port()) + "/");
	// Every other address of this machine refuses the connection.
	ifaddrs* Addresses = nullptr;
	ASSERT_EQ(getifaddrs(&Addresses), 0);
	int Tried = 0;
	for (const ifaddrs* Address = Addresses; Address != nullptr; Address = Address->ifa_next)
	{
		// An interface can come without an address, and only an IPv4 entry may be read as
		// sockaddr_in.
		if (Address->ifa_addr == nullptr || Address->ifa_addr->sa_family != AF_INET)
		{
			continue;
		}
		sockaddr_in Target = *reinterpret_cast<const sockaddr_in*>(Address->ifa_addr);
		if ((ntohl(Target.sin_addr.s_addr) >> 24) == 127)
		{
			continue;
		}
		Target.sin_port = htons(uint16_t(Port()));
		const int Socket = socket(AF_INET, SOCK_STREAM, 0);
		EXPECT_NE(connect(Socket, reinterpret_cast<const sockaddr*>(&Target), sizeof(Target)), 0) << inet_ntoa(Target.sin_addr);
		close(Socket);
		++Tried;
	}
	freeifaddrs(Addresses);
	// The list is freed before this because GTEST_SKIP returns from the test. A machine where no
	// address was tried is reported as skipped, not as passed.
	if (Tried == 0)
	{
		GTEST_SKIP() << "this machine has no address but loopback";
	}
}

TEST(LiveViewAddress, ReadsHostAndPortAndWarnsOnlyForAnotherThanLoopback)
{
	struct FCase
	{
		const char* Text;
		bool bValid;
		const char* Host;
		int Port;
		bool bLoopback;
	};
	const FCase Cases[] = {
		{"8080", true, "127.0.0.1", 8080, true},
		{"0", true, "127.0.0.1", 0, true},
		{"127.0.0.1:0", true, "127.0.0.1", 0, true},
		{"localhost:9000", true, "localhost", 9000, true},
		{"[::1]:9000", true, "::1", 9000, true},
		{"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
		{"192.168.1.4:8080", true, "192.168.1.4", 8080, false},
		{"", false, "", 0, false},
		{"http", false, "", 0, false},
		{":8080", false, "", 0, false},
		{"127.0.0.1:", false, "", 0, false},
		{"127.0.0.1:65536", false, "", 0, false},
		{"-1", false, "", 0, false},
		{"80x", false, "", 0, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		FLiveViewAddress Address;
		std::string Error;
		ASSERT_EQ(FLiveViewAddress::Parse(Case.Text, Address, Error), Case.bValid);
		if (!Case.bValid)
		{
			// The message must quote the refused text. Address is not looked at after a refusal.
			EXPECT_NE(Error.find(Case.Text), std::string::npos) << Error;
			continue;
		}
		EXPECT_EQ(Address.Host, Case.Host);
		EXPECT_EQ(Address.Port, Case.Port);
		EXPECT_EQ(Address.IsLoopback(), Case.bLoopback);
	}

	// Asked for explicitly, another address is served, with a warning line.
	for (const char* Text : {"127.0.0.1:0", "0.0.0.0:0"})
	{
		SCOPED_TRACE(Text);
		FLiveViewOptions Options;
		std::string Error;
		// Port 0 lets the system pick a free port, so the test does not depend on a fixed one.
		ASSERT_TRUE(FLiveViewAddress::Parse(Text, Options.Address, Error));
		FLiveView View;
		testing::internal::CaptureStderr();
		ASSERT_TRUE(View.Start(Options, Error)) << Error;
		const std::string Printed = testing::internal::GetCapturedStderr();
		EXPECT_EQ(Printed.find("warning: the live view listens on 0.0.0.0:") == 0, !Options.Address.IsLoopback()) << Printed;
		EXPECT_EQ(Printed.empty(), Options.Address.IsLoopback()) << Printed;
	}
}

namespace
{
	/** A small stream bound, so a page that reads nothing soon loses snapshots. */
	class FLiveViewSlowPageTest : public FLiveViewTest
	{
	protected:
		FLiveViewOptions Options() const override
		{
			FLiveViewOptions Small;
			// 256 KiB is less than the JSON of a single large snapshot, so a stalled stream
			// overruns its bound quickly.
			Small.StreamBytes = 256 << 10;
			return Small;
		}
	};
}

TEST_F(FLiveViewSlowPageTest, APageThatReadsNothingCostsTheGameThreadNothingAndIsToldWhatItLost)
{
	// A client with a tiny receive buffer that asks for the stream and then reads nothing.
	const int Socket = socket(AF_INET, SOCK_STREAM, 0);
	const int Buffer = 4096;
	// Set before connect, so the connection starts with a small receive window and unread data
	// soon backs up into the server.
	setsockopt(Socket, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof(Buffer));
	sockaddr_in Target{};
	Target.sin_family = AF_INET;
	Target.sin_port = htons(uint16_t(Port()));
	Target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(connect(Socket, reinterpret_cast<const sockaddr*>(&Target), sizeof(Target)), 0);
	const std::string Request = "GET /api/stream?instance=Arena HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
	ASSERT_EQ(send(Socket, Request.data(), Request.size(), 0), ssize_t(Request.size()));

	// Each of these makes about a megabyte of JSON for the stream.
	const FBtDebugSnapshot Large = BtSnapshotSamples::MakeSequenceTreeSnapshot();
	double Slowest = 0.0;
	for (int32 Index = 0; Index < 40; ++Index)
	{
		const auto Start = std::chrono::steady_clock::now();
		Emit(Large);
		// Only the emit is timed, not the pause after it, and the slowest of the 40 counts: an
		// average could hide a single long wait.
		Slowest = std::max(Slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
		std::this_thread::sleep_for(10ms);
	}
	// Well below the server's five-second write timeout: the emit never waited for the page.
	EXPECT_LT(Slowest, 1.0);

	// Once the page reads again, its status says how many snapshots it lost.
	std::string Text;
	std::vector<FEvent> Events;
	uint64_t Lost = 0;
	const auto End = std::chrono::steady_clock::now() + 20s;
	char Bytes[65536];
	timeval Timeout{1, 0};
	// recv gives up after a second, so the loop gets back to its 20 s limit even when nothing
	// arrives.
	setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
	while (Lost == 0 && std::chrono::steady_clock::now() < End)
	{
		const ssize_t Got = recv(Socket, Bytes, sizeof(Bytes), 0);
		// Zero means that the server closed the connection. A negative result, such as a timeout,
		// just goes round again.
		if (Got == 0)
		{
			break;
		}
		if (Got > 0)
		{
			Text.append(Bytes, size_t(Got));
		}
		// The chunked encoding's size lines sit between the events; only whole event blocks are read.
		const size_t Status = Text.find("event: status\ndata: ");
		// 20 is the length of the searched text: 13 for "event: status", 1 for the newline, 6 for
		// "data: ". The JSON is parsed only once the newline after it has arrived.
		if (Status != std::string::npos && Text.find('\n', Status + 20) != std::string::npos)
		{
			const size_t DataStart = Status + 20;
			const FJson Data = FJson::parse(Text.substr(DataStart, Text.find('\n', DataStart) - DataStart));
			// A status that reports no loss, such as one sent when the stream opened, keeps the
			// loop going until a later one counts some.
			Lost = Data["DroppedSnapshots"].get<uint64_t>();
			// Removes the text through "data: ", so the next search finds a later status and not
			// this one again.
			Text.erase(0, DataStart);
		}
	}
	close(Socket);
	EXPECT_GT(Lost, 0u);
}

namespace
{
	class FLiveViewOneStreamTest : public FLiveViewTest
	{
	protected:
		FLiveViewOptions Options() const override
		{
			FLiveViewOptions One;
			One.MaxStreams = 1;
			return One;
		}
	};
}

TEST_F(FLiveViewOneStreamTest, RefusesAStreamBeyondItsLimitAndTakesOneAgainOnceAPageLeaves)
{
	// Returns the status of one attempt to open a stream, or 0 when no answer came. Leaving at
	// once matters: an accepted attempt would otherwise hold the only place itself.
	const auto Ask = [this] {
		httplib::Client Client("127.0.0.1", Port());
		Client.set_read_timeout(3, 0);
		int Status = 0;
		Client.Get("/api/stream", httplib::Headers(), [&Status](const httplib::Response& Response) {
			Status = Response.status;
			// Only the answer's status matters: a stream that is accepted is left at once.
			return false;
		}, [](const char*, size_t) { return true; });
		return Status;
	};
	{
		// The inner scope is the page's visit: its status proves that it holds the only place
		// before Ask tries, and the closing brace joins its thread and ends the request.
		FStreamClient Page(Port(), "");
		ASSERT_TRUE(WaitFor([&] { return !Page.Named("status").empty(); }));
		EXPECT_EQ(Ask(), 503);
	}
	// The page's thread is released once the server notices it left.
	EXPECT_TRUE(WaitFor([&] { return Ask() == 200; }));
}
