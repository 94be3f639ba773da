#pragma once

// The receiving end of the snapshot stream: reassembles packets from Snapshot chunks and decodes them.

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"
#include "Debug/BtDebugSnapshot.h"

#include <array>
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
	/**
	 * A Snapshot event without the expected fields, a chunk that contradicts its packet, or one
	 * that would split its packet into more runs than a sender's chunks make.
	 */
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
 * MaxPendingPackets of them and at most MaxPendingBytes of their bytes. A packet's buffer grows as
 * its chunks arrive, so the reader's work follows the bytes it reads, never the sizes that chunks
 * announce. A sender emits the chunks of one packet together, so when a new packet or a growing
 * one would exceed either bound, the oldest waiting packet is reported incomplete; Finish reports
 * the rest at the end of the stream.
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
	/** Bytes held for all waiting packets together: a few whole packets. */
	static constexpr int32 MaxPendingBytes = 4 * FBtDebugCapture::MaxPacketBytes;
	/**
	 * Separate runs of one packet's bytes: as many as a sender's packet has chunks, so its chunks
	 * are accepted in any order. A chunk that would start one more run is refused as malformed.
	 */
	static constexpr int32 MaxRunsPerPacket = (FBtDebugCapture::MaxPacketBytes + FBtDebugCapture::ChunkBytes - 1) / FBtDebugCapture::ChunkBytes;

	/**
	 * The snapshot handed to OnPacket is valid during the call only. OnProblem may be empty. The
	 * callbacks run inside AddRecord, AddChunk and Finish and must not feed this reader.
	 */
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
	/** Bytes allocated for the waiting packets. */
	int64 GetPendingBytes() const;

private:
	/** Bytes that arrived one after another: at Offset in the packet, at Position in the received bytes. */
	struct FRun
	{
		uint32 Offset = 0;
		uint32 Size = 0;
		uint32 Position = 0;
	};

	struct FPendingPacket
	{
		FBtSnapshotPacketInfo Info;
		/** The bytes received so far, in arrival order. */
		TArray<uint8> Bytes;
		/** Where they belong; a chunk that follows the last run extends it, so chunks in order make one run. */
		std::array<FRun, MaxRunsPerPacket> Runs;
		int32 RunCount = 0;

		uint32 Received() const { return uint32(Bytes.Num()); }
		bool Overlaps(uint32 Offset, uint32 End) const;
		bool ExtendsLastRun(uint32 Offset) const;
	};

	void Report(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem);
	int32 FindPacket(uint64 Packet) const;
	int32 StartPacket(const FBtSnapshotPacketInfo& Info);
	/** Reports the oldest waiting packet other than the one at KeepIndex; returns KeepIndex's new index. */
	int32 EvictOldest(int32 KeepIndex);
	/** Grows the packet's buffer for Size more bytes within MaxPendingBytes; returns the packet's new index. */
	int32 MakeRoom(int32 PendingIndex, uint32 Size);
	void Complete(int32 PendingIndex);

	FPacketCallback OnPacket;
	FProblemCallback OnProblem;
	TArray<FPendingPacket> Pending;
	/** A packet whose chunks came out of order, put in order; reused. */
	TArray<uint8> Assembled;
	FBtDebugSnapshot Decoded;
	int64 DecodedPackets = 0;
	int64 MalformedChunks = 0;
	int64 IncompletePackets = 0;
	int64 UndecodablePackets = 0;
};
