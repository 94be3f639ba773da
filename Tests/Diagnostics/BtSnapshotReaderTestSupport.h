#pragma once

// Snapshot reader fixtures: chunks cut as a sender cuts them, and the reader's tallies as one value.

#include "Debug/BtSnapshotReader.h"

#include <algorithm>
#include <ostream>

/** The reader's four tallies, compared in one assertion. */
struct FReaderCounts
{
	int64 Decoded = 0;
	int64 Malformed = 0;
	int64 Incomplete = 0;
	int64 Undecodable = 0;
	bool operator==(const FReaderCounts&) const = default;

	static FReaderCounts Of(const FBtSnapshotReader& Reader)
	{
		return {Reader.GetDecodedPackets(), Reader.GetMalformedChunks(), Reader.GetIncompletePackets(), Reader.GetUndecodablePackets()};
	}
};

inline std::ostream& operator<<(std::ostream& Out, const FReaderCounts& Counts)
{
	return Out << "decoded " << Counts.Decoded << ", malformed " << Counts.Malformed << ", incomplete " << Counts.Incomplete
			   << ", undecodable " << Counts.Undecodable;
}

/** Chunk Index of packet number Packet holding Bytes, cut in the sender's chunk size. */
inline FBtSnapshotChunk MakeSenderChunk(const TArray<uint8>& Bytes, uint64 Packet, int32 Index)
{
	FBtSnapshotChunk Chunk;
	Chunk.Info = {77, 5, 6, Packet, uint32(Bytes.Num())};
	Chunk.Offset = uint32(Index * FBtDebugCapture::ChunkBytes);
	Chunk.Data = TArrayView<const uint8>(Bytes.GetData() + Chunk.Offset, std::min(FBtDebugCapture::ChunkBytes, Bytes.Num() - int32(Chunk.Offset)));
	return Chunk;
}
