#pragma once

// Copied diagnostic snapshots of an instance, and their binary packet and trace stream.

#include "CoreMinimal.h"
#include "BtTypes.h"
#include "Containers/ArrayView.h"
#include "Debug/BtDebugChannel.h"
#include "Delegates/Delegate.h"

class UClass;
class UObject;

/** One named value or timer recorded by a node. */
struct FBtDebugValue
{
	/** The deadline a plain value carries: it is not a timer. */
	static constexpr double PlainValueDeadline = -1.0;

	/** At most 128 characters; the key within its node. */
	FString Name;
	/** At most 512 characters; empty for timers. */
	FString Value;
	/** Game-clock deadline of a timer; PlainValueDeadline for plain values. */
	double Deadline = PlainValueDeadline;
	/** Timer length in seconds; 0 for plain values. */
	double Duration = 0.0;
	/** Instance tick number when recorded. */
	int64 SampleTick = 0;
	/** The occurrence's activation when recorded. */
	int64 Activation = 0;
	/** Instance game time when recorded. */
	double SampleTime = 0.0;

	bool IsTimer() const { return Deadline != PlainValueDeadline; }
};

/** The debug record of one occurrence: its static description and its state at capture. */
struct FBtDebugNode
{
	int32 Index = -1;
	int32 Parent = -1;
	int32 Scope = -1;
	FString Label;
	/** The occurrence path, first 1024 characters. */
	FString Path;
	/** Full path name of the node class. */
	FString ClassPath;
	/** Where the node class is declared, first 1024 characters; empty when unknown. */
	FString SourceFile;
	int32 SourceLine = 1;
	/** First 512 characters. */
	FString ProtectionReason;
	/** One "parameter <- value" line per binding, first 2048 characters. */
	FString Bindings;
	EBtPhase Phase = EBtPhase::Inactive;
	EBtResult Result = EBtResult::Running;
	EBtExitReason ExitReason = EBtExitReason::Succeeded;
	int64 Activation = 0;
	bool bProtected = false;
	/** Stopping, cancellation requested and not yet released. */
	bool bAwaitingAcknowledgement = false;
	/** Seconds spent stopping so far; 0 unless stopping. */
	double CancellationAge = 0.0;
	/** Wall-clock milliseconds spent evaluating this occurrence in the current tick. */
	double WorkMilliseconds = 0.0;
	/** The claimed resource name ("None" when none). */
	FString Resource;
	/** At most 16, one per distinct name. */
	TArray<FBtDebugValue> Values;
	/** At most 16, the latest of each distinct decision. */
	TArray<FBtTraceEvent> Decisions;
	/** At most 16, the most recent records of this occurrence, oldest first. */
	TArray<FBtTraceEvent> Observations;
};

/**
 * A copy of an instance's whole diagnostic state.
 * "Copied diagnostic data; contains no live object or borrowed provider references."
 */
struct FBtDebugSnapshot
{
	/** The format this build writes into snapshots and packets, and the only one it reads. */
	static constexpr int32 CurrentSchemaVersion = 1;
	int32 SchemaVersion = CurrentSchemaVersion;
	FGuid Instance;
	FGuid DefinitionVersion;
	int64 Revision = 0;
	int64 TickNumber = 0;
	double GameTime = 0.0;
	/** Wall-clock milliseconds of the tick that triggered the capture; 0 for lifecycle captures. */
	double TickMilliseconds = 0.0;
	/** Wall-clock milliseconds spent building this snapshot. */
	double SnapshotMilliseconds = 0.0;
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	/** Path names ("None" for a missing object) and the last error, each first 1024 characters. */
	FString OwnerName;
	FString WorldName;
	FString ComponentName;
	FString Error;
	int32 TotalNodes = 0;
	/** Occurrences without a debug record. */
	int32 DroppedNodes = 0;
	/** Trace records dropped in the current tick. */
	int32 DroppedEvents = 0;
	/** Debug list entries refused or evicted since the instance was made. */
	int32 DroppedValues = 0;
	bool bCapturedValues = false;
	TArray<FBtDebugNode> Nodes;
	TArray<FBtTraceEvent> Events;
};

/** Reports where a node class is declared: file and line out-parameters. */
DECLARE_DELEGATE_ThreeParams(FBtResolveSourceDelegate, const UClass*, FString&, int32&)

/**
 * Snapshot packets: a little-endian binary format (magic 0x42545331, schema 1) that Decode
 * validates field by field, streamed in chunks as the trace event KXBehaviorTree.Snapshot on
 * the channel KXBehaviorTreeChannel.
 */
struct FBtDebugCapture
{
	/** Largest packet Encode produces and Decode accepts. */
	static constexpr int32 MaxPacketBytes = 2097152;
	/** Largest attachment of one Snapshot event. */
	static constexpr int32 ChunkBytes = 48000;

	/** Source lookup for node classes; a script host binds it, and it may stay unbound. */
	static FBtResolveSourceDelegate ResolveSource;

	/**
	 * Empties OutBytes and writes the snapshot's packet. False when a text or a list breaks its
	 * limit or the packet would exceed MaxPacketBytes; OutBytes then holds a partial packet.
	 * Touches no shared state.
	 */
	static bool Encode(const FBtDebugSnapshot& Snapshot, TArray<uint8>& OutBytes);

	/**
	 * Replaces OutSnapshot with the packet's snapshot when the whole packet is valid; otherwise
	 * returns false and leaves OutSnapshot as it was. Never reads outside Bytes. Touches no
	 * shared state.
	 */
	static bool Decode(TArrayView<const uint8> Bytes, FBtDebugSnapshot& OutSnapshot);

	/**
	 * Streams the snapshot while the channel is enabled and the snapshot passes bt.Trace.Filter:
	 * reports both objects to the object trace and sends the packet (or, when it cannot be
	 * encoded, a reduced packet without nodes and events) in chunks. Game thread only.
	 */
	static void Emit(const FBtDebugSnapshot& Snapshot, const UObject* Owner, const UObject* Component);

	/** Whether the channel KXBehaviorTreeChannel is enabled; safe from any thread. */
	static bool IsTracing() { return FBtDebugChannel::IsTracing(); }
};
