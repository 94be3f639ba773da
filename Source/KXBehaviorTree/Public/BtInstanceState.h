// The instance's state groups, each with its own operations: the per-tick trace buffer, the callback queue, the resource table and the seeded random stream.
#pragma once

#include "CoreMinimal.h"
#include "Containers/StringView.h"
#include "BtTypes.h"

#include <utility>

/**
 * One record of the per-tick trace as the instance stores it. The tick number, game time and
 * instance identifier are the same for every record of one tick, so they are not repeated.
 */
struct FBtTraceRecord
{
	int64 Activation = 0;
	int32 Occurrence = -1;
	int32 DetailOffset = 0;
	uint16 DetailLength = 0;
	EBtTraceKind Kind = EBtTraceKind::Enter;
	EBtResult Result = EBtResult::Running;
	EBtExitReason Reason = EBtExitReason::Succeeded;
};

/** This tick's trace, stored compactly; both buffers keep their capacity across ticks. */
struct FBtTraceBuffer
{
	static constexpr int32 MaxRecordsPerTick = 256;

	/** This tick's records, at most 256; what is the same for every record of a tick is not repeated. */
	TArray<FBtTraceRecord> Records;
	/** The details of all records, one after another; a record holds its offset and length. */
	FString Details;
	/** Records of this tick that did not fit. */
	int32 DroppedTraceEvents = 0;
	/** Records of the tick before the last one; trimming keeps room for the larger of the two. */
	int32 EarlierTickRecords = 0;

	/** Stores the record and its detail; past the per-tick bound it only counts it as dropped. Inline: every callback is traced. */
	void Append(const FBtTraceRecord& Record, FStringView Detail)
	{
		if (Records.Num() >= MaxRecordsPerTick)
		{
			++DroppedTraceEvents;
			return;
		}
		FBtTraceRecord& Added = Records.Add_GetRef(Record);
		// Most records carry no detail; theirs reads as empty from offset 0.
		if (!Detail.empty())
		{
			AppendDetail(Added, Detail);
		}
		// Debug capture reads the stored records at its own capture points, so recording pays nothing for it.
	}
	FStringView Detail(const FBtTraceRecord& Record) const { return Details.GetView().substr(size_t(Record.DetailOffset), Record.DetailLength); }
	/** Empties the buffer for the next tick, letting its storage shrink back after a tick that recorded far more than the ticks since. */
	void BeginTick();
	/** Empties the records and their details and zeroes the drop count; the storage stays. */
	void Reset();

private:
	/** Stores the detail, cut to its first 512 characters, after those of the earlier records. */
	void AppendDetail(FBtTraceRecord& Record, FStringView Detail);
};

/** Everything that reaches the tree from outside the current evaluation, applied at a fixed point of the next tick. */
struct FBtCallbackQueue
{
	static constexpr int32 MaxCallbacks = 4096;
	static constexpr int32 MaxEventsPerTick = 256;

	/** Completions, acknowledgements and events queued since the last tick took its batch. */
	TArray<FBtQueuedCallback> Callbacks;
	/** The batch this tick delivers; swapped with Callbacks, so both keep their capacity. */
	TArray<FBtQueuedCallback> EventBatch;
	/** Events accepted since the last tick; at most 256. */
	int32 QueuedEventCount = 0;

	bool IsFull() const { return Callbacks.Num() >= MaxCallbacks; }
	bool HasRoomForEvent() const { return QueuedEventCount < MaxEventsPerTick && !IsFull(); }
	void AddAnswer(const FBtActivationToken& Token, EBtResult Result, bool bAcknowledge);
	void AddEvent(const FBtEvent& Event);
	/** Everything queued since the last tick becomes this tick's batch; the previous batch is dropped. */
	void TakeBatch()
	{
		EventBatch.Reset();
		std::swap(EventBatch, Callbacks);
		QueuedEventCount = 0;
	}
	/** Drops what is queued and the batch; the storage stays. */
	void Reset();
};

/** The names claimed inside one instance: each is held by at most one activation, from its claim in Enter until it has exited. */
struct FBtResourceTable
{
	/** Resource name -> the activation that holds it. */
	TMap<FName, FBtActivationToken> ResourceOwners;

	bool IsEmpty() const { return ResourceOwners.IsEmpty(); }
	/** Claims a free name for the claimant: null then; otherwise the holder, and nothing changes. */
	const FBtActivationToken* Claim(FName Resource, const FBtActivationToken& Claimant);
	/** Releases the name when this activation of the occurrence holds it; whether it did. */
	bool Release(FName Resource, int32 OccurrenceId, int64 Activation);
	void Reset() { ResourceOwners.Reset(); }
};

/** The instance's seeded random stream. */
struct FBtRandomStream
{
	/** The seed chosen at Initialize. */
	int32 InitialSeed = 0;
	/** The seed of the next draw. */
	int32 CurrentSeed = 0;

	/** Starts the stream over from the seed. */
	void Seed(uint32 InSeed)
	{
		InitialSeed = static_cast<int32>(InSeed);
		CurrentSeed = static_cast<int32>(InSeed);
	}
	/** Advances the stream once: the next number in [0, 1). */
	double Draw();
};
