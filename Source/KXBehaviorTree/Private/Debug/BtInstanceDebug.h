// The debug records an instance holds while it captures, and the capture steps that keep them.
#pragma once

#include "BtInstance.h"
#include "Debug/BtDebugSnapshot.h"

/**
 * Where one node's lists stand against the snapshot's copy of them. Observations are kept as a
 * ring once full (oldest at ObservationHead), so that a record costs one write; the snapshot's
 * copy unrolls the ring oldest first and takes only what changed since the last capture.
 */
struct FBtDebugNodeLists
{
	/** Slot of the oldest observation; 0 until the list is full. */
	uint8 ObservationHead = 0;
	/** Observations added since the last capture, at most a whole list. */
	uint8 NewObservations = 0;
	/** Decision and value slots written since the last capture, one bit each. */
	uint16 ChangedDecisions = 0;
	uint16 ChangedValues = 0;
	/** The resource name the snapshot's copy shows, so that its text is rebuilt only on a change. */
	FName CopiedResource;

	bool HasChanges() const { return NewObservations != 0 || ChangedDecisions != 0 || ChangedValues != 0; }
};

/** What the instance keeps only while it captures (or until the next tick start drops it). */
struct FBtDebugRecords
{
	/** The last captured snapshot; its storage is reused by the next capture. */
	FBtDebugSnapshot Snapshot;
	/** One record per occurrence, at most 512; built once per initialization. */
	TArray<FBtDebugNode> Nodes;
	/** One per record: its ring head and what changed since the last capture. */
	TArray<FBtDebugNodeLists> Lists;
	/** The snapshot's node copies hold every record's static part and lists as of the last capture. */
	bool bSnapshotNodesCopied = false;
	/** Records of the trace already followed (handed over or passed by), counted within the tick ObservedTick. */
	int32 ObservedTraceRecords = 0;
	int64 ObservedTick = 0;
	/** Capture was active at the last capture point: what the trace stores from then on is handed over. */
	bool bCapturingSeen = false;
	/** Wall clock (cycles) at the start of the tick TimedTick, which began while capturing. */
	uint64 TickStartCycles = 0;
	int64 TimedTick = -1;
};

/** The capture steps behind the instance's hooks, as the instance's friend. */
struct FBtInstanceDebug
{
	/** The records, made on first need, with their static part built once the instance has a definition. */
	static FBtDebugRecords& PrepareRecords(UBtInstance& Instance);
	/** Hands one stored trace record to its occurrence's decisions and observations. */
	static void ObserveEvent(UBtInstance& Instance, FBtDebugRecords& Records, const FBtTraceRecord& Record);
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
	/** Frees the records: the snapshot reads as the default one again. */
	static void DropRecords(UBtInstance& Instance);
};
