#pragma once

// The receiving end of the snapshot stream: reassembles packets from Snapshot chunks and decodes them.

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"
#include "Debug/BtDebugSnapshot.h"

#include <functional>

struct FTraceEventRecord;

/** What every chunk of one packet carries besides its bytes. */
struct FBtSnapshotPacketInfo
{
	/** Cycle counter read once when the packet was sent. */
	uint64 Cycle = 0;
	/** Object-trace ids of the owner and of the component. */
	uint64 OwnerId = 0;
	uint64 ComponentId = 0;
	/** The sender's packet number, from 1. */
	uint64 Packet = 0;
	/** Packet length in bytes. */
	uint32 Total = 0;
};

/** One KXBehaviorTree.Snapshot event. */
struct FBtSnapshotChunk
{
	FBtSnapshotPacketInfo Info;
	uint32 Offset = 0;
	TArrayView<const uint8> Data;
};

/** Why a chunk or a packet produced no snapshot. */
enum class EBtSnapshotReadProblem : uint8
{
	/** A Snapshot event without the expected fields, or a chunk that contradicts its packet. */
	MalformedChunk = 0,
	/** A packet whose chunks did not all arrive. */
	Incomplete = 1,
	/** A complete packet that Decode refused. */
	Undecodable = 2,
};

/**
 * Collects the chunks of each packet from a trace stream (records of a memory sink, or a trace
 * file written by FFileTraceSink), puts them in offset order, decodes every complete packet and
 * hands it to the packet callback. Nothing is dropped silently: every malformed chunk, incomplete
 * packet and undecodable packet is counted and handed to the problem callback.
 *
 * The reader streams: it holds only the packets still waiting for chunks, at most
 * MaxPendingPackets of them. A sender emits the chunks of one packet together, so when a new
 * packet would exceed that, the oldest waiting packet is reported incomplete; Finish reports the
 * rest at the end of the stream.
 *
 * This is the module's own reading side of the stream, for tools and tests; the engine has no
 * counterpart.
 */
class FBtSnapshotReader
{
public:
	using FPacketCallback = std::function<void(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot)>;
	using FProblemCallback = std::function<void(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem)>;

	static constexpr int32 MaxPendingPackets = 16;

	/** The snapshot handed to OnPacket is valid during the call only. OnProblem may be empty. */
	explicit FBtSnapshotReader(FPacketCallback InOnPacket, FProblemCallback InOnProblem = nullptr);

	/** Takes a KXBehaviorTree.Snapshot record and returns true; any other record is ignored (false). */
	bool AddRecord(const FTraceEventRecord& Record);
	void AddChunk(const FBtSnapshotChunk& Chunk);
	/**
	 * Reads every record of a trace file, then Finish. False when the file cannot be opened or is
	 * cut short or malformed; the packets read up to there have been delivered or reported.
	 */
	bool ReadTraceFile(const FString& Path);
	/** The end of the stream: every packet still waiting is reported incomplete. */
	void Finish();

	int64 GetDecodedPackets() const { return DecodedPackets; }
	int64 GetMalformedChunks() const { return MalformedChunks; }
	int64 GetIncompletePackets() const { return IncompletePackets; }
	int64 GetUndecodablePackets() const { return UndecodablePackets; }
	int32 GetPendingPackets() const { return Pending.Num(); }

private:
	struct FPendingPacket
	{
		FBtSnapshotPacketInfo Info;
		TArray<uint8> Bytes;
		/** [Offset, Offset + Num) of each chunk received, to refuse overlaps. */
		TArray<TPair<uint32, uint32>> Chunks;
		uint32 Received = 0;
	};

	void Report(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem);
	FPendingPacket* FindOrStartPacket(const FBtSnapshotPacketInfo& Info);
	void Complete(int32 PendingIndex);

	FPacketCallback OnPacket;
	FProblemCallback OnProblem;
	TArray<FPendingPacket> Pending;
	FBtDebugSnapshot Decoded;
	int64 DecodedPackets = 0;
	int64 MalformedChunks = 0;
	int64 IncompletePackets = 0;
	int64 UndecodablePackets = 0;
};
