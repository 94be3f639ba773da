// The live view's game-thread side: address rules, the channels, and the sink that copies chunks.

#include "LiveView.h"

#include "LiveViewEntry.h"
#include "LiveViewQueue.h"
#include "LiveViewServer.h"

#include "ObjectTrace.h"
#include "Trace/Trace.h"

#include <charconv>
#include <cstdio>

namespace
{
	// Turns trace events into queue entries for the HTTP server and controls how long both live.
	// Start binds the server first, then registers the sink and switches on two channels, so a
	// failed bind leaves nothing to undo. From then on ReceiveEvent classifies each event by its
	// definition, packs the numeric fields into head words and pushes them with the payload bytes;
	// the server drains the same queue. Stop undoes this in reverse, and the destructor calls it.
	constexpr const TCHAR* SnapshotChannelName = TEXT("KXBehaviorTreeChannel");

	bool IsChannelOn(const TCHAR* Name)
	{
		const FTraceChannel* Channel = FTraceChannels::Find(Name);
		return Channel != nullptr && Channel->IsEnabled();
	}

	/** The value of a field of the expected type, 0 otherwise. */
	uint64_t UInt(const FTraceEventView& Event, size_t Index)
	{
		if (Index >= Event.Fields.size())
		{
			// An event with fewer fields than expected reads as zeros instead of indexing past the
			// end.
			return 0;
		}
		const FTraceFieldValue& Value = Event.Fields[Index];
		return Value.GetType() == ETraceFieldType::UInt32 ? Value.AsUInt32() : Value.AsUInt64();
	}
}

bool FLiveViewAddress::IsLoopback() const
{
	return Host == "localhost" || Host == "::1" || Host.rfind("127.", 0) == 0;
}

std::string FLiveViewAddress::Format() const
{
	const bool bIpv6 = Host.find(':') != std::string::npos;
	return (bIpv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool FLiveViewAddress::Parse(const std::string& Text, FLiveViewAddress& OutAddress, std::string& OutError)
{
	FLiveViewAddress Address;
	std::string PortText = Text;
	// Splitting at the last colon keeps a bracketed IPv6 host whole: "[::1]:8080" gives "[::1]"
	// and "8080". Without a colon the whole text is the port and the default host stays.
	const size_t Colon = Text.rfind(':');
	if (Colon != std::string::npos)
	{
		Address.Host = Text.substr(0, Colon);
		PortText = Text.substr(Colon + 1);
		if (Address.Host.size() >= 2 && Address.Host.front() == '[' && Address.Host.back() == ']')
		{
			Address.Host = Address.Host.substr(1, Address.Host.size() - 2);
		}
		if (Address.Host.empty())
		{
			OutError = "the address \"" + Text + "\" names no host before the ':'";
			return false;
		}
	}
	int Port = -1;
	const char* End = PortText.data() + PortText.size();
	const auto [Stop, Error] = std::from_chars(PortText.data(), End, Port);
	// Stop must reach End, so "80x" is refused although its digits parse. OutAddress is written
	// only after this check, so a failure leaves it untouched.
	if (PortText.empty() || Error != std::errc() || Stop != End || Port < 0 || Port > 65535)
	{
		OutError = "the address \"" + Text + "\" needs a port from 0 to 65535, as [HOST:]PORT";
		return false;
	}
	Address.Port = Port;
	OutAddress = Address;
	return true;
}

FLiveView::FLiveView() = default;

FLiveView::~FLiveView()
{
	Stop();
}

bool FLiveView::Start(const FLiveViewOptions& Options, std::string& OutError)
{
	if (Server != nullptr)
	{
		OutError = "the live view is already serving on " + Bound.Format();
		return false;
	}
	if (FTraceChannels::Find(SnapshotChannelName) == nullptr)
	{
		OutError = "the snapshot channel KXBehaviorTreeChannel is not registered";
		return false;
	}
	// Held in locals until the bind succeeds, so a failed Start leaves the members null and can be
	// repeated. The server refers to the queue, so it is declared second and destroyed first.
	auto NewQueue = std::make_unique<FLiveViewQueue>(Options.QueueBytes);
	auto NewServer = std::make_unique<FLiveViewServer>(*NewQueue, Options);
	int Port = 0;
	if (!NewServer->Start(Options.Address, Port, OutError))
	{
		return false;
	}
	Queue = std::move(NewQueue);
	Server = std::move(NewServer);
	Bound = Options.Address;
	Bound.Port = Port;
	if (!Bound.IsLoopback())
	{
		std::fprintf(stderr, "warning: the live view listens on %s: other machines can reach it, and it asks no one who they are\n",
			Bound.Format().c_str());
	}
	FTraceSinks::Add(this);
	// Both states must be read before the channels are enabled below, as Stop restores them.
	bSnapshotsWereOn = IsChannelOn(SnapshotChannelName);
	bObjectsWereOn = FObjectTrace::GetChannel().IsEnabled();
	FObjectTrace::GetChannel().SetEnabled(true);
	FTraceChannels::SetEnabled(SnapshotChannelName, true);
	return true;
}

void FLiveView::Stop()
{
	if (Server == nullptr)
	{
		return;
	}
	FTraceChannels::SetEnabled(SnapshotChannelName, bSnapshotsWereOn);
	FObjectTrace::GetChannel().SetEnabled(bObjectsWereOn);
	FTraceSinks::Remove(this);
	Server->Stop();
	Server.reset();
	// The queue goes last because the server's pump thread pops from it until Server->Stop has
	// joined that thread.
	Queue.reset();
}

std::string FLiveView::GetUrl() const
{
	return "http://" + Bound.Format() + "/";
}

uint64_t FLiveView::GetDroppedChunks() const
{
	// The count lives in the queue, so it reads 0 after Stop.
	return Queue != nullptr ? Queue->GetDropped() : 0;
}

FLiveView::EKind FLiveView::Classify(const FTraceEventDefinition& Definition)
{
	for (int Index = 0; Index < 4; ++Index)
	{
		if (Seen[Index] == &Definition)
		{
			return SeenKind[Index];
		}
	}
	// Checked by name once per definition; the field order is the senders' fixed one.
	EKind Kind = EKind::Other;
	if (Definition.GetLoggerName() == TEXT("KXBehaviorTree") && Definition.GetEventName() == TEXT("Snapshot") && Definition.GetFields().Num() == 6)
	{
		Kind = EKind::Snapshot;
	}
	else if (&Definition == &FObjectTrace::GetObjectEventDefinition())
	{
		Kind = EKind::Object;
	}
	// Shifts from the back so no slot is overwritten before it is copied; the fourth definition
	// falls out and is classified again if it returns.
	for (int Index = 3; Index > 0; --Index)
	{
		Seen[Index] = Seen[Index - 1];
		SeenKind[Index] = SeenKind[Index - 1];
	}
	Seen[0] = &Definition;
	SeenKind[0] = Kind;
	return Kind;
}

void FLiveView::ReceiveEvent(const FTraceEventView& Event)
{
	if (Queue == nullptr)
	{
		return;
	}
	switch (Classify(Event.Definition))
	{
	case EKind::Snapshot:
	{
		// The last word packs two fields: offset 4096 and total 10000 become 4096 | 10000 << 32,
		// which the server splits again. The order must match the one TakeEntry reads.
		const uint64_t Head[LiveViewEntry::SnapshotChunkWords] = {LiveViewEntry::SnapshotChunk, UInt(Event, 0), UInt(Event, 1), UInt(Event, 2),
			UInt(Event, 3), UInt(Event, 4) | UInt(Event, 5) << 32};
		Queue->Push(Head, Event.Attachment);
		break;
	}
	case EKind::Object:
	{
		// Once per object, so the one conversion that allocates is not on the per-chunk path.
		const uint64_t Head[LiveViewEntry::ObjectNameWords] = {LiveViewEntry::ObjectName, UInt(Event, 0)};
		const std::string Path = Event.Fields.size() > 2 ? Event.Fields[2].AsString().ToUTF8() : std::string();
		Queue->Push(Head, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Path.data()), Path.size()));
		break;
	}
	case EKind::Other:
		break;
	}
}
