#pragma once

// Where the inspector's snapshots come from: a trace file, a folder of packet files or a packet stream.

#include "CoreMinimal.h"
#include "Debug/BtSnapshotReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

/** What went wrong while reading, counted so that nothing is skipped silently. */
struct FInspectProblems
{
	int64 MalformedChunks = 0;
	int64 IncompletePackets = 0;
	int64 UndecodablePackets = 0;
	/** Empty while the input could be read to its end; otherwise why it could not. */
	std::string InputError;

	bool Any() const { return MalformedChunks + IncompletePackets + UndecodablePackets > 0 || !InputError.empty(); }
	/** One line for standard error, e.g. "cut short after 57 records; 1 undecodable packet skipped". */
	std::string Describe() const;
};

/**
 * Streams the snapshots of one input to a callback, one at a time; nothing is kept once the
 * callback returns. The input is
 *   - a trace file written by the file trace sink (its Snapshot chunks are reassembled, and its
 *     Object records give the owner and component paths behind the packets' object ids),
 *   - a folder: every file in it whose name ends in ".bin" is one encoded packet, in name order,
 *   - "-": standard input carries packets, each a u32 little-endian byte count and that many bytes.
 * Raw packets carry no object ids: their info has ids 0 and the packet's position from 1.
 * A trace file may also hold the world program's "Frame" events (logger "KXWorld"): each gives
 * the world's time at a frame, which GetWorldTime hands to the snapshots that follow it.
 */
class FInspectInput
{
public:
	using FSnapshotCallback = std::function<void(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot)>;
	using FProblemCallback = std::function<void(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem)>;

	explicit FInspectInput(std::string InPath) : Path(std::move(InPath)) {}

	/** Reads the whole input; false when it could not be read to its end (see GetProblems). */
	bool Read(const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem = nullptr);

	const FInspectProblems& GetProblems() const { return Problems; }
	/** The path an object id names in the trace's object records, or empty. */
	std::string FindObjectPath(uint64 ObjectId) const;
	/**
	 * The world time, in seconds, of the last frame event read so far: while a snapshot callback
	 * runs, that of the frame the snapshot was sent in. Empty before the first frame event, and
	 * always for inputs without them.
	 */
	const std::optional<double>& GetWorldTime() const { return WorldTime; }

private:
	bool ReadTraceFile(FBtSnapshotReader& Reader);
	bool ReadPacketFolder(const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem);
	bool ReadPacketStream(const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem);
	void DecodeRawPacket(const TArray<uint8>& Bytes, uint64 Number, const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem);
	bool Fail(std::string Why);

	std::string Path;
	FInspectProblems Problems;
	std::map<uint64, std::string> ObjectPaths;
	std::optional<double> WorldTime;
	FBtDebugSnapshot Decoded;
};
