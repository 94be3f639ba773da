// Streaming of snapshot packets on the trace channel, and the source lookup hook.

#include "Debug/BtDebugSnapshot.h"

#include "Debug/BtInstanceDebug.h"

#include "Text/BtTextLimits.h"
#include "HAL/IConsoleManager.h"
#include "KXBehaviorTreeModule.h"
#include "ObjectTrace.h"
#include "Trace/Trace.h"

#include <algorithm>
#include <atomic>
#include <utility>

FBtResolveSourceDelegate FBtDebugCapture::ResolveSource;

namespace
{
	/** Registering finds the channel the module registers at start-up, whichever runs first. */
	FTraceChannel& RegisterSnapshotChannel()
	{
		FTraceChannel& Channel = FTraceChannels::Register(FKXBehaviorTreeModule::TraceChannelName);
		Channel.SetSwitchObserver(&FBtInstanceDebug::FollowChannelSwitch);
		return Channel;
	}
}

FTraceChannel& FBtDebugChannel::Channel = RegisterSnapshotChannel();

namespace
{
	/** Texts kept of the error of a reduced packet, before the note that says why it is reduced. */
	constexpr int32 ReducedErrorCharacters = 900;
	constexpr const TCHAR* ReducedPacketNote = TEXT(" Diagnostic packet exceeded its bounds; node data omitted.");

	/** Packets emitted by this process; the first is number 1. */
	uint64 GEmittedPackets = 0;

	/** Packet storage reused from one emit to the next. */
	TArray<uint8> GPacketBuffer;

	FTraceChannel& GetSnapshotChannel()
	{
		// Registering finds the channel the module registered at start-up.
		static FTraceChannel& Channel = FTraceChannels::Register(FKXBehaviorTreeModule::TraceChannelName);
		return Channel;
	}

	/** Counts every setting of bt.Trace.Filter, so that a capture re-reads the text only after one. */
	std::atomic<uint32> GTraceFilterChanges{0};

	void CountTraceFilterChange(IConsoleVariable*)
	{
		GTraceFilterChanges.fetch_add(1, std::memory_order_release);
	}

	IConsoleVariable& GetTraceFilter()
	{
		// Registering returns the variable registered at start-up, unchanged.
		static IConsoleVariable* const Variable = []
		{
			IConsoleVariable* Registered = IConsoleManager::Get().RegisterConsoleVariable(
				FKXBehaviorTreeModule::TraceFilterVariableName, FString(), FKXBehaviorTreeModule::TraceFilterHelp);
			Registered->SetOnChangedCallback(FConsoleVariableDelegate::CreateStatic(&CountTraceFilterChange));
			return Registered;
		}();
		return *Variable;
	}

	const FTraceEventDefinition& GetSnapshotEvent()
	{
		static const FTraceEventDefinition* const Definition = new FTraceEventDefinition(TEXT("KXBehaviorTree"), TEXT("Snapshot"),
			{{TEXT("Cycle"), ETraceFieldType::UInt64},
			 {TEXT("OwnerId"), ETraceFieldType::UInt64},
			 {TEXT("ComponentId"), ETraceFieldType::UInt64},
			 {TEXT("Packet"), ETraceFieldType::UInt64},
			 {TEXT("Offset"), ETraceFieldType::UInt32},
			 {TEXT("Total"), ETraceFieldType::UInt32}},
			TEXT("Data"));
		return *Definition;
	}

	FString CutText(const FString& Text, int32 Limit)
	{
		return FString(BtTextLimits::Cut(Text.GetView(), Limit));
	}

	/**
	 * The header of a snapshot that does not fit a packet, with its nodes and events counted as
	 * dropped and its texts cut so that the header always encodes.
	 */
	FBtDebugSnapshot MakeReducedSnapshot(const FBtDebugSnapshot& Snapshot)
	{
		using namespace BtTextLimits;
		FBtDebugSnapshot Reduced;
		Reduced.SchemaVersion = Snapshot.SchemaVersion;
		Reduced.Instance = Snapshot.Instance;
		Reduced.DefinitionVersion = Snapshot.DefinitionVersion;
		Reduced.Revision = Snapshot.Revision;
		Reduced.TickNumber = Snapshot.TickNumber;
		Reduced.GameTime = Snapshot.GameTime;
		Reduced.TickMilliseconds = Snapshot.TickMilliseconds;
		Reduced.SnapshotMilliseconds = Snapshot.SnapshotMilliseconds;
		Reduced.State = Snapshot.State;
		Reduced.OwnerName = CutText(Snapshot.OwnerName, DebugText);
		Reduced.WorldName = CutText(Snapshot.WorldName, DebugText);
		Reduced.ComponentName = CutText(Snapshot.ComponentName, DebugText);
		Reduced.Error = CutText(Snapshot.Error, ReducedErrorCharacters) + ReducedPacketNote;
		Reduced.TotalNodes = Snapshot.TotalNodes;
		Reduced.DroppedNodes = Snapshot.TotalNodes;
		// Saturates rather than wrapping: the count only says how much is missing.
		Reduced.DroppedEvents = int32(std::min<int64>(int64(Snapshot.DroppedEvents) + Snapshot.Events.Num(), INT32_MAX));
		Reduced.DroppedValues = Snapshot.DroppedValues;
		Reduced.bCapturedValues = Snapshot.bCapturedValues;
		return Reduced;
	}

	/** Encodes the snapshot, or its reduced form when it does not fit; false when neither does. */
	bool EncodeForStream(const FBtDebugSnapshot& Snapshot, TArray<uint8>& OutPacket)
	{
		return FBtDebugCapture::Encode(Snapshot, OutPacket) || FBtDebugCapture::Encode(MakeReducedSnapshot(Snapshot), OutPacket);
	}

	/** Sends every chunk while the channel stays enabled; a skipped chunk still moves the offset on. */
	void SendChunks(const TArray<uint8>& Packet, uint64 PacketNumber, uint64 Cycle, uint64 OwnerId, uint64 ComponentId)
	{
		const int32 Total = Packet.Num();
		for (int32 Offset = 0; Offset < Total; Offset += FBtDebugCapture::ChunkBytes)
		{
			if (!FBtDebugCapture::IsTracing())
			{
				continue;
			}
			FTraceEventWriter(GetSnapshotEvent())
				.Field(Cycle)
				.Field(OwnerId)
				.Field(ComponentId)
				.Field(PacketNumber)
				.Field(uint32(Offset))
				.Field(uint32(Total))
				.Attachment(Packet.GetData() + Offset, std::min(Total - Offset, FBtDebugCapture::ChunkBytes))
				.Send(GetSnapshotChannel());
		}
	}
}

FString BtDebugStream::ReadTraceFilter()
{
	return GetTraceFilter().GetString();
}

uint32 BtDebugStream::TraceFilterChanges()
{
	GetTraceFilter();
	return GTraceFilterChanges.load(std::memory_order_acquire);
}

bool BtDebugStream::PassesTraceFilter(const FString& Filter, const FBtDebugSnapshot& Snapshot)
{
	return Filter.IsEmpty() || Snapshot.OwnerName.Contains(Filter, ESearchCase::IgnoreCase) ||
		   Snapshot.ComponentName.Contains(Filter, ESearchCase::IgnoreCase);
}

void BtDebugStream::Send(const FBtDebugSnapshot& Snapshot, const UObject* Owner, const UObject* Component)
{
	FObjectTrace::OutputObject(Owner);
	FObjectTrace::OutputObject(Component);

	// Taken out while in use, so that a sink that emits again works on storage of its own.
	TArray<uint8> Packet = std::move(GPacketBuffer);
	if (EncodeForStream(Snapshot, Packet))
	{
		const uint64 PacketNumber = ++GEmittedPackets;
		const uint64 Cycle = FPlatformTime::Cycles64();
		SendChunks(Packet, PacketNumber, Cycle, FObjectTrace::GetObjectId(Owner), FObjectTrace::GetObjectId(Component));
	}
	GPacketBuffer = std::move(Packet);
}

void FBtDebugCapture::Emit(const FBtDebugSnapshot& Snapshot, const UObject* Owner, const UObject* Component)
{
	if (!IsTracing() || !IsInGameThread() || !BtDebugStream::PassesTraceFilter(BtDebugStream::ReadTraceFilter(), Snapshot))
	{
		return;
	}
	BtDebugStream::Send(Snapshot, Owner, Component);
}
