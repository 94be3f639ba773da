// The debug records an instance holds while it captures, and the capture steps that keep them.
#pragma once

#include "BtInstance.h"
#include "Debug/BtDebugPacket.h"
#include "Debug/BtDebugSnapshot.h"

/**
 * A trace record that a node's list took since the last capture: its index in this tick's trace,
 * or, once the trace it came from was emptied (or its text was needed at once), -1 - its index in
 * the pinned events. Its text is made when the next capture copies it into the snapshot.
 */
using FBtPendingEntry = int32;

/**
 * Where one node's lists stand against the snapshot's copy of them. A node's observations and
 * decisions are the snapshot copy's lists as of the last capture with the records taken since
 * laid over them: the records are kept as references, so that each text is made once, when the
 * next capture copies it, instead of when it is taken and again when copied.
 */
struct FBtDebugNodeLists
{
	/** Entries of each list, as many as a packet holds. */
	static constexpr int32 MaxEntries = BtDebugPacket::MaxListEntries;

	/** The observations taken since the last capture, a ring of the newest MaxEntries from PendingHead. */
	FBtPendingEntry PendingObservations[MaxEntries] = {};
	/** The record each decision slot written since the last capture (see ChangedDecisions) now shows. */
	FBtPendingEntry PendingDecisions[MaxEntries] = {};
	uint8 PendingHead = 0;
	/** Observations taken since the last capture, at most a whole list. */
	uint8 NewObservations = 0;
	/** Entries of the whole observation list, the copied and the taken: at most a whole list. */
	uint8 Observations = 0;
	/** Decision slots in use, copied or taken: at most a whole list. */
	uint8 Decisions = 0;
	/** Decision and value slots written since the last capture, one bit each. */
	uint16 ChangedDecisions = 0;
	uint16 ChangedValues = 0;
	/** The resource name the snapshot's copy shows, so that its text is rebuilt only on a change. */
	FName CopiedResource;

	bool HasChanges() const { return NewObservations != 0 || ChangedDecisions != 0 || ChangedValues != 0; }
	/** The place of the next observation; when the list is full, the oldest taken one is given up. */
	FBtPendingEntry& AddObservation()
	{
		if (NewObservations == MaxEntries)
		{
			FBtPendingEntry& Slot = PendingObservations[PendingHead];
			PendingHead = static_cast<uint8>((PendingHead + 1) % MaxEntries);
			return Slot;
		}
		return PendingObservations[(PendingHead + NewObservations++) % MaxEntries];
	}
	/** The Index-th observation taken since the last capture, oldest first. */
	FBtPendingEntry& PendingObservation(int32 Index) { return PendingObservations[(PendingHead + Index) % MaxEntries]; }
	FBtPendingEntry PendingObservation(int32 Index) const { return PendingObservations[(PendingHead + Index) % MaxEntries]; }
};

/**
 * The object a snapshot name was built for. An object's path name never changes while it lives,
 * and a serial number is never given twice, so the name is built again only for another object.
 */
struct FBtNamedObject
{
	const UObject* Object = nullptr;
	int32 SerialNumber = 0;
	bool bNamed = false;

	/** Whether the name shown is Object's; otherwise remembers Object as the one named from now on. */
	bool IsNamed(const UObject* InObject);
};

/** Whether the snapshot's owner and component pass a trace filter, kept until the filter or a name changes. */
struct FBtFilterDecision
{
	FString Filter;
	/** How many times the filter had been set when Filter was read. */
	uint32 FilterChanges = 0;
	bool bPasses = false;
	bool bDecided = false;
};

/** What the instance keeps only while it captures (or until the next tick start drops it). */
struct FBtDebugRecords
{
	/** The last captured snapshot; its storage is reused by the next capture. */
	FBtDebugSnapshot Snapshot;
	/**
	 * One record per occurrence, at most 512; built once per initialization. A record holds the
	 * static part and the values; its observations and decisions are the snapshot's copies with
	 * what Lists took since the last capture.
	 */
	TArray<FBtDebugNode> Nodes;
	/** One per record: its ring head and what changed since the last capture. */
	TArray<FBtDebugNodeLists> Lists;
	/** The snapshot's node copies hold every record's static part and lists as of the last capture. */
	bool bSnapshotNodesCopied = false;
	/** Some taken entry may still refer to this tick's trace: it is pinned before the trace is emptied. */
	bool bTraceReferenced = false;
	/** Taken entries made into events of their own (see FBtPendingEntry), until the next capture copies them. */
	TArray<FBtTraceEvent> PinnedEvents;
	/** Records of the trace already followed (handed over or passed by), counted within the tick ObservedTick. */
	int32 ObservedTraceRecords = 0;
	int64 ObservedTick = 0;
	/** Capture was active at the last capture point: what the trace stores from then on is handed over. */
	bool bCapturingSeen = false;
	/** The objects the snapshot's owner, world and component names were built for. */
	FBtNamedObject NamedOwner;
	FBtNamedObject NamedWorld;
	FBtNamedObject NamedComponent;
	/** The trace filter's verdict on the names, kept while neither changes. */
	FBtFilterDecision FilterDecision;
	/** Wall clock (cycles) at the start of the tick TimedTick, which began while capturing. */
	uint64 TickStartCycles = 0;
	int64 TimedTick = -1;
};

/** The stream's steps, shared by FBtDebugCapture::Emit and the capture, which keeps the filter's verdict. */
namespace BtDebugStream
{
	/** The text of bt.Trace.Filter; game thread. */
	FString ReadTraceFilter();
	/** How many times bt.Trace.Filter has been set; the text is unchanged while this is. */
	uint32 TraceFilterChanges();
	/** Whether the owner or component name contains the filter, ignoring case; an empty filter passes all. */
	bool PassesTraceFilter(const FString& Filter, const FBtDebugSnapshot& Snapshot);
	/** Reports both objects to the object trace and sends the snapshot's packet (or its reduced form) in chunks. */
	void Send(const FBtDebugSnapshot& Snapshot, const UObject* Owner, const UObject* Component);
}

/** The capture steps behind the instance's hooks, as the instance's friend. */
struct FBtInstanceDebug
{
	/** The records, made on first need, with their static part built once the instance has a definition. */
	static FBtDebugRecords& PrepareRecords(UBtInstance& Instance);
	/** Hands the stored trace record at RecordIndex to its occurrence's observations and, for a decision, decisions. */
	static void ObserveEvent(UBtInstance& Instance, FBtDebugRecords& Records, int32 RecordIndex)
	{
		const FBtTraceRecord& Record = Instance.TraceEvents.Records.GetData()[RecordIndex];
		if (static_cast<uint32>(Record.Occurrence) >= static_cast<uint32>(Records.Lists.Num()))
		{
			return;
		}
		// Every record is an observation; a full list gives up its oldest entry.
		FBtDebugNodeLists& Lists = Records.Lists.GetData()[Record.Occurrence];
		if (Lists.Observations >= FBtDebugNodeLists::MaxEntries)
		{
			++Instance.Debug.DroppedDebugEntries;
		}
		else
		{
			++Lists.Observations;
		}
		Lists.AddObservation() = RecordIndex;
		Records.bTraceReferenced = true;
		if (IsDecision(Record.Kind))
		{
			ObserveDecision(Instance, Records, Lists, RecordIndex);
		}
	}
	static bool IsDecision(EBtTraceKind Kind) { return static_cast<uint8>(Kind) <= static_cast<uint8>(EBtTraceKind::GuardContinue); }
	/** A decision keeps one slot per kind and detail (ignoring case): the latest of them wins it. */
	static void ObserveDecision(UBtInstance& Instance, FBtDebugRecords& Records, FBtDebugNodeLists& Lists, int32 RecordIndex);
	/** The event a taken entry stands for, made into Out. */
	static void MakeEvent(const UBtInstance& Instance, const FBtDebugRecords& Records, FBtPendingEntry Entry, FBtTraceEvent& Out);
	/**
	 * One capture point: the trace records stored since the last one count under the capture state
	 * seen there, so they are handed to the per-node records if capture was active then and passed
	 * by otherwise. Capture thus follows the flag, the observers and the channel from one capture
	 * point to the next. Whether capture is active now.
	 */
	static bool FollowCapture(UBtInstance& Instance);
	/**
	 * The snapshot channel was switched. Every instance inside a tick, a stop or a callback then
	 * meets a capture point at once, so that what it stored before the switch counts under the
	 * state before it and what it stores after under the new one: capture follows the channel to
	 * the record. A switch from another thread is seen at each instance's next capture point.
	 */
	static void FollowChannelSwitch(FTraceChannel& Channel);
	/** After the capture flag or the observers changed, with the state the capture point before the change saw. */
	static bool UpdateCapturing(UBtInstance& Instance, bool bWasCapturing);
	/**
	 * Writes the snapshot: its header, this tick's events and every node's copy (static part and
	 * lists where they changed, capture-time fields always). Out of line, so that a profile shows
	 * what the copy costs apart from the rest of a capture.
	 */
	static FORCENOINLINE void CopySnapshot(UBtInstance& Instance, FBtDebugRecords& Records, double TickMilliseconds);
	/**
	 * Whether some occurrence runs uninterruptibly. A node is protected only below or above such an
	 * occurrence, so while none runs no node is, and the per-node test is skipped.
	 */
	static bool AnyRunsUninterruptibly(const UBtInstance& Instance);
	/** Brings the snapshot copy of one node's observations (oldest first) up to the node's list. */
	static void CopyNewObservations(const UBtInstance& Instance, const FBtDebugRecords& Records, TArray<FBtTraceEvent>& Copy, const FBtDebugNodeLists& Lists);
	/** Makes the taken entries that refer to the trace into events of their own, before the trace is emptied. */
	static void PinEntries(UBtInstance& Instance, FBtDebugRecords& Records);
	/** Frees the records: the snapshot reads as the default one again. */
	static void DropRecords(UBtInstance& Instance);
};
