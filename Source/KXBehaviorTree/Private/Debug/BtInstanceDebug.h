// The debug records an instance holds while it captures, and the capture steps that keep them.
#pragma once

#include "BtInstance.h"
#include "Debug/BtDebugSnapshot.h"

/** What the instance keeps only while it captures (or until the next tick start drops it). */
struct FBtDebugRecords
{
	/** The last captured snapshot; its storage is reused by the next capture. */
	FBtDebugSnapshot Snapshot;
	/** One record per occurrence, at most 512; built once per initialization. */
	TArray<FBtDebugNode> Nodes;
	/** Records of the trace already handed to the per-node records, counted within the tick ObservedTick. */
	int32 ObservedTraceRecords = 0;
	int64 ObservedTick = 0;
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
	/** Hands the trace records stored since the last hand-over to the per-node records, while capturing. */
	static void ObservePendingRecords(UBtInstance& Instance);
	/** Frees the records: the snapshot reads as the default one again. */
	static void DropRecords(UBtInstance& Instance);
	/** After the capture flag or the observers changed: the new state, and what capture starting or ending implies. */
	static void UpdateCapturing(UBtInstance& Instance, bool bWasCapturing);
};
