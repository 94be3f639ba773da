#pragma once

// The layout of the entries the live view's sink hands to its server: a few words, then the bytes.

#include <cstdint>

namespace LiveViewEntry
{
	/** The first word of an entry. */
	enum EKind : uint64_t
	{
		/** Then Cycle, OwnerId, ComponentId, Packet, Offset | Total << 32; the chunk's bytes follow. */
		SnapshotChunk = 1,
		/** Then the object's id; its path in UTF-8 follows. */
		ObjectName = 2,
	};

	inline constexpr int SnapshotChunkWords = 6;
	inline constexpr int ObjectNameWords = 2;
}
