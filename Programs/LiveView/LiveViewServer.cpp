// The live view's pump and HTTP server: packets in from the hand-over, instances and streams out.

// First: the engine's headers define a check() macro that the HTTP library must not see.
#include <httplib.h>

#include "LiveViewServer.h"

#include "InspectInstances.h"
#include "InspectJson.h"
#include "LiveViewEntry.h"
#include "LiveViewQueue.h"

#include "Debug/BtSnapshotReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

extern const unsigned char KXLiveViewPage[];
extern const unsigned long KXLiveViewPageSize;

namespace
{
	using InspectJson::FJson;
	using namespace std::chrono_literals;

	/** No request of the live view has a body; anything longer is refused before it is read. */
	constexpr size_t MaxBodyBytes = 1024;
	constexpr auto StatusInterval = 1s;
	/** How long the pump sleeps when the hand-over is empty. */
	constexpr auto IdlePause = 2ms;

	std::string_view PageText()
	{
		const std::string_view Built(reinterpret_cast<const char*>(KXLiveViewPage), KXLiveViewPageSize);
		// The built page opens with a comment line on how it is made, which is no part of the page.
		const size_t LineEnd = Built.find('\n');
		return Built.substr(0, 4) == "<!--" && LineEnd != std::string_view::npos ? Built.substr(LineEnd + 1) : Built;
	}

	const char* Reason(int Status)
	{
		switch (Status)
		{
		case 400: return "Bad Request";
		case 404: return "Not Found";
		case 405: return "Method Not Allowed";
		case 413: return "Payload Too Large";
		case 414: return "URI Too Long";
		case 431: return "Request Header Fields Too Large";
		case 503: return "Service Unavailable";
		default: return "Error";
		}
	}

	std::string Event(const char* Name, const FJson& Data)
	{
		// Dump escapes every line break, so the data is one line, as an event's data field must be.
		return std::string("event: ") + Name + "\ndata: " + InspectJson::Dump(Data) + "\n\n";
	}

	/** A decoded snapshot as the server keeps it: shared by the instance list and every stream that sends it. */
	struct FKept
	{
		FBtSnapshotPacketInfo Info;
		FBtDebugSnapshot Snapshot;
	};
	using FKeptPtr = std::shared_ptr<const FKept>;

	/**
	 * One page following the stream: the snapshots waiting for it, bounded by their packets' bytes,
	 * oldest dropped first. They become JSON on the page's own thread, so a page that reads slowly
	 * or not at all costs the pump nothing but the hand-over of a pointer.
	 */
	struct FStream
	{
		FStream(FString InSelector, uint64_t InLimit) : Selector(std::move(InSelector)), Limit(InLimit) {}

		bool Wants(const FBtDebugSnapshot& Snapshot) const { return Selector.IsEmpty() || InstanceMatches(Snapshot, Selector); }

		void Add(const FKeptPtr& Kept)
		{
			const uint64_t Bytes = Kept->Info.Total;
			{
				const std::lock_guard<std::mutex> Lock(Mutex);
				// A snapshot larger than the whole queue is dropped alone, not with everything waiting.
				if (Bytes > Limit)
				{
					++Dropped;
					return;
				}
				while (!Waiting.empty() && WaitingBytes + Bytes > Limit)
				{
					WaitingBytes -= Waiting.front()->Info.Total;
					Waiting.pop_front();
					++Dropped;
				}
				Waiting.push_back(Kept);
				WaitingBytes += Bytes;
			}
			Ready.notify_one();
		}

		/** Waits up to Wait for snapshots and takes them all; false once the stream is closed. */
		bool Take(std::deque<FKeptPtr>& Out, uint64_t& OutDropped, std::chrono::milliseconds Wait)
		{
			std::unique_lock<std::mutex> Lock(Mutex);
			Ready.wait_for(Lock, Wait, [this] { return bClosed || !Waiting.empty(); });
			if (bClosed)
			{
				return false;
			}
			Out.clear();
			Out.swap(Waiting);
			WaitingBytes = 0;
			OutDropped = Dropped;
			return true;
		}

		void Close()
		{
			{
				const std::lock_guard<std::mutex> Lock(Mutex);
				bClosed = true;
			}
			Ready.notify_all();
		}

		const FString Selector;
		const uint64_t Limit;
		std::mutex Mutex;
		std::condition_variable Ready;
		std::deque<FKeptPtr> Waiting;
		uint64_t WaitingBytes = 0;
		uint64_t Dropped = 0;
		bool bClosed = false;
	};
}

struct FLiveViewServer::FState
{
	FState(FLiveViewQueue& InQueue, const FLiveViewOptions& InOptions) : Queue(InQueue), Options(InOptions) {}

	void RunPump();
	void TakeEntry(const std::vector<uint8_t>& Entry, FBtSnapshotReader& Reader);
	void AddSnapshot(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot);
	void AddProblem(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem, const FBtSnapshotReader& Reader);
	void Route();
	FJson InstancesJson();
	FJson StatusJson(uint64_t StreamDropped);
	void ServeStream(const httplib::Request& Request, httplib::Response& Response);
	void RemoveStream(const std::shared_ptr<FStream>& Stream);

	FLiveViewQueue& Queue;
	const FLiveViewOptions Options;
	httplib::Server Http;
	std::thread Listener;
	std::thread Pump;
	std::atomic<bool> bStopping{false};

	/** Guards everything below; held by the pump and the request threads, never by the game thread. */
	std::mutex Mutex;
	FInstanceCatalog Catalog;
	/** The latest snapshot of each instance, for the list and for pages that join later. */
	std::map<FGuid, FKeptPtr> Latest;
	std::map<FGuid, FString> States;
	std::map<uint64_t, std::string> ObjectPaths;
	std::vector<std::shared_ptr<FStream>> Streams;
	int64_t Decoded = 0;
	int64_t MalformedChunks = 0;
	int64_t IncompletePackets = 0;
	int64_t UndecodablePackets = 0;
};

void FLiveViewServer::FState::RunPump()
{
	const FBtSnapshotReader* Counted = nullptr;
	FBtSnapshotReader Reader([this](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) { AddSnapshot(Info, Snapshot); },
		[this, &Counted](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) { AddProblem(Info, Problem, *Counted); });
	Counted = &Reader;
	std::vector<uint8_t> Entry;
	while (!bStopping.load(std::memory_order_relaxed))
	{
		if (!Queue.Pop(Entry))
		{
			std::this_thread::sleep_for(IdlePause);
			continue;
		}
		TakeEntry(Entry, Reader);
	}
}

void FLiveViewServer::FState::TakeEntry(const std::vector<uint8_t>& Entry, FBtSnapshotReader& Reader)
{
	const auto Word = [&Entry](size_t Index) {
		uint64_t Value = 0;
		std::memcpy(&Value, Entry.data() + Index * 8, 8);
		return Value;
	};
	if (Entry.size() < 8)
	{
		return;
	}
	if (Word(0) == LiveViewEntry::SnapshotChunk && Entry.size() >= LiveViewEntry::SnapshotChunkWords * 8)
	{
		FBtSnapshotChunk Chunk;
		Chunk.Info.Cycle = Word(1);
		Chunk.Info.OwnerId = Word(2);
		Chunk.Info.ComponentId = Word(3);
		Chunk.Info.Packet = Word(4);
		Chunk.Offset = uint32_t(Word(5));
		Chunk.Info.Total = uint32_t(Word(5) >> 32);
		const size_t Start = LiveViewEntry::SnapshotChunkWords * 8;
		Chunk.Data = TArrayView<const uint8>(Entry.data() + Start, int32(Entry.size() - Start));
		Reader.AddChunk(Chunk);
	}
	else if (Word(0) == LiveViewEntry::ObjectName && Entry.size() >= LiveViewEntry::ObjectNameWords * 8)
	{
		const size_t Start = LiveViewEntry::ObjectNameWords * 8;
		const std::lock_guard<std::mutex> Lock(Mutex);
		ObjectPaths[Word(1)].assign(reinterpret_cast<const char*>(Entry.data() + Start), Entry.size() - Start);
	}
}

void FLiveViewServer::FState::AddSnapshot(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot)
{
	const std::lock_guard<std::mutex> Lock(Mutex);
	++Decoded;
	Catalog.AddSnapshot(Info, Snapshot);
	// One copy per snapshot, shared with every stream that sends it.
	FKeptPtr& Kept = Latest[Snapshot.Instance];
	Kept = std::make_shared<const FKept>(FKept{Info, Snapshot});
	for (const std::shared_ptr<FStream>& Stream : Streams)
	{
		if (Stream->Wants(Snapshot))
		{
			Stream->Add(Kept);
		}
	}
}

void FLiveViewServer::FState::AddProblem(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem, const FBtSnapshotReader& Reader)
{
	const std::lock_guard<std::mutex> Lock(Mutex);
	Catalog.AddProblem(Info, Problem);
	// Copied where the request threads may read them; the reader has counted this one already.
	MalformedChunks = Reader.GetMalformedChunks();
	IncompletePackets = Reader.GetIncompletePackets();
	UndecodablePackets = Reader.GetUndecodablePackets();
}

FJson FLiveViewServer::FState::InstancesJson()
{
	const std::lock_guard<std::mutex> Lock(Mutex);
	FJson List = FJson::array();
	for (const FInstanceSummary& Summary : Catalog.GetInstances())
	{
		FJson Item = FJson::object();
		Item["Instance"] = Summary.Instance.ToString().ToUTF8();
		Item["OwnerName"] = Summary.Owner;
		Item["ComponentName"] = Summary.Component;
		Item["WorldName"] = Summary.World;
		Item["DefinitionVersion"] = Summary.Definition;
		// Every instance of the catalog came with a snapshot, which is kept.
		Item["State"] = UEnum::GetValueName(Latest.at(Summary.Instance)->Snapshot.State).ToUTF8();
		Item["FirstTick"] = Summary.FirstTick;
		Item["LastTick"] = Summary.LastTick;
		Item["FirstTime"] = Summary.FirstTime;
		Item["LastTime"] = Summary.LastTime;
		Item["Snapshots"] = Summary.Packets;
		Item["IncompletePackets"] = Summary.IncompletePackets;
		Item["UndecodablePackets"] = Summary.UndecodablePackets;
		List.push_back(std::move(Item));
	}
	return List;
}

FJson FLiveViewServer::FState::StatusJson(uint64_t StreamDropped)
{
	const std::lock_guard<std::mutex> Lock(Mutex);
	FJson Status = FJson::object();
	Status["DroppedChunks"] = Queue.GetDropped();
	Status["DroppedSnapshots"] = StreamDropped;
	Status["Snapshots"] = Decoded;
	Status["Instances"] = Catalog.GetInstances().size();
	Status["IncompletePackets"] = IncompletePackets;
	Status["UndecodablePackets"] = UndecodablePackets;
	Status["MalformedChunks"] = MalformedChunks;
	// Packets that never decoded name their objects only through the object records.
	FJson Unclaimed = FJson::array();
	for (const FInstanceCatalog::FUnclaimed& Item : Catalog.GetUnclaimed())
	{
		const auto Path = [this](uint64_t Id) {
			const auto Found = ObjectPaths.find(Id);
			return Found != ObjectPaths.end() ? Found->second : std::string();
		};
		FJson Entry = FJson::object();
		Entry["OwnerId"] = Item.OwnerId;
		Entry["OwnerPath"] = Path(Item.OwnerId);
		Entry["ComponentId"] = Item.ComponentId;
		Entry["ComponentPath"] = Path(Item.ComponentId);
		Entry["IncompletePackets"] = Item.IncompletePackets;
		Entry["UndecodablePackets"] = Item.UndecodablePackets;
		Unclaimed.push_back(std::move(Entry));
	}
	Status["Unclaimed"] = std::move(Unclaimed);
	return Status;
}

void FLiveViewServer::FState::ServeStream(const httplib::Request& Request, httplib::Response& Response)
{
	auto Stream = std::make_shared<FStream>(FString(Request.get_param_value("instance").c_str()), Options.StreamBytes);
	{
		const std::lock_guard<std::mutex> Lock(Mutex);
		if (int(Streams.size()) >= Options.MaxStreams)
		{
			Response.status = 503;
			Response.set_content("503 Service Unavailable: " + std::to_string(Options.MaxStreams) + " pages follow the stream already\n",
				"text/plain; charset=utf-8");
			return;
		}
		// The latest snapshot of every instance it follows first, so a page shows brains that no longer tick.
		for (const auto& [Instance, Kept] : Latest)
		{
			if (Stream->Wants(Kept->Snapshot))
			{
				Stream->Add(Kept);
			}
		}
		Streams.push_back(Stream);
	}
	Response.set_header("Cache-Control", "no-store");
	Response.set_chunked_content_provider(
		"text/event-stream",
		[this, Stream, LastStatus = std::chrono::steady_clock::time_point()](size_t, httplib::DataSink& Sink) mutable {
			std::deque<FKeptPtr> Batch;
			uint64_t Dropped = 0;
			if (!Stream->Take(Batch, Dropped, 250ms))
			{
				Sink.done();
				return true;
			}
			std::string Text;
			for (const FKeptPtr& Kept : Batch)
			{
				// The export's text is one line, as an event's data field must be.
				Text.assign("event: snapshot\ndata: ");
				InspectJson::AppendSnapshot(Text, Kept->Snapshot, Kept->Info);
				Text.append("\n\n");
				if (!Sink.write(Text.data(), Text.size()))
				{
					return false;
				}
			}
			// The status also tells a page that stopped listening apart: its write fails.
			const auto Now = std::chrono::steady_clock::now();
			if (Now - LastStatus >= StatusInterval)
			{
				LastStatus = Now;
				const std::string Status = Event("status", StatusJson(Dropped));
				return Sink.write(Status.data(), Status.size());
			}
			return true;
		},
		[this, Stream](bool) { RemoveStream(Stream); });
}

void FLiveViewServer::FState::RemoveStream(const std::shared_ptr<FStream>& Stream)
{
	Stream->Close();
	const std::lock_guard<std::mutex> Lock(Mutex);
	std::erase(Streams, Stream);
}

void FLiveViewServer::FState::Route()
{
	const int Threads = Options.MaxStreams + 4;
	Http.new_task_queue = [Threads] { return new httplib::ThreadPool(size_t(Threads)); };
	Http.set_payload_max_length(MaxBodyBytes);
	Http.set_read_timeout(5);
	Http.set_write_timeout(5);
	Http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
	Http.Get("/", [](const httplib::Request&, httplib::Response& Response) {
		const std::string_view Page = PageText();
		Response.set_content(Page.data(), Page.size(), "text/html; charset=utf-8");
	});
	Http.Get("/api/instances", [this](const httplib::Request&, httplib::Response& Response) {
		Response.set_content(InspectJson::Dump(InstancesJson()) + "\n", "application/json");
	});
	Http.Get("/api/stream", [this](const httplib::Request& Request, httplib::Response& Response) { ServeStream(Request, Response); });
	Http.set_error_handler([](const httplib::Request&, httplib::Response& Response) {
		if (Response.body.empty())
		{
			Response.set_content(std::to_string(Response.status) + " " + Reason(Response.status) + "\n", "text/plain; charset=utf-8");
		}
	});
}

FLiveViewServer::FLiveViewServer(FLiveViewQueue& InQueue, const FLiveViewOptions& InOptions) : State(std::make_unique<FState>(InQueue, InOptions)) {}

FLiveViewServer::~FLiveViewServer()
{
	Stop();
}

bool FLiveViewServer::Start(const FLiveViewAddress& Address, int& OutPort, std::string& OutError)
{
	State->Route();
	const int Port = Address.Port == 0 ? State->Http.bind_to_any_port(Address.Host) : (State->Http.bind_to_port(Address.Host, Address.Port) ? Address.Port : -1);
	if (Port <= 0)
	{
		OutError = "cannot listen on " + Address.Format() + ": the port is taken, or the host is no address of this machine";
		return false;
	}
	OutPort = Port;
	State->Listener = std::thread([this] { State->Http.listen_after_bind(); });
	State->Pump = std::thread([this] { State->RunPump(); });
	// Stopping a server that has not begun to listen would not end its listening.
	while (!State->Http.is_running())
	{
		std::this_thread::sleep_for(1ms);
	}
	return true;
}

void FLiveViewServer::Stop()
{
	if (State->bStopping.exchange(true))
	{
		return;
	}
	{
		const std::lock_guard<std::mutex> Lock(State->Mutex);
		for (const std::shared_ptr<FStream>& Stream : State->Streams)
		{
			Stream->Close();
		}
	}
	State->Http.stop();
	if (State->Listener.joinable())
	{
		State->Listener.join();
	}
	if (State->Pump.joinable())
	{
		State->Pump.join();
	}
}
