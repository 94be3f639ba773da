#pragma once

// Fixed numbers of the snapshot packet format that the capture side shares.

#include "CoreTypes.h"

namespace BtDebugPacket
{
	/** The bytes 31 53 54 42 ("1STB") at the start of every packet. */
	inline constexpr uint32 Magic = 0x42545331;

	inline constexpr int32 MaxNodes = 512;
	inline constexpr int32 MaxEvents = 256;
	/** Values, decisions and observations of one node, each. */
	inline constexpr int32 MaxListEntries = 16;

	/** A text may hold up to this many UTF-8 bytes per character of its limit. */
	inline constexpr int32 MaxBytesPerCharacter = 4;

	// The smallest encoding of each record (all texts empty, all lists empty), as the writer
	// writes a default record; the packet tests hold each one against the writer. A count whose
	// records cannot fit in the bytes left is refused before anything is allocated for it.
	inline constexpr int32 MinValueBytes = 4 + 4 + 8 + 8 + 8 + 8 + 8;
	inline constexpr int32 MinTraceRecordBytes = 16 + 4 + 8 + 8 + 8 + 1 + 1 + 1 + 4;
	inline constexpr int32 MinNodeBytes = 4 * 3 + 4 * 4 + 4 + 4 * 2 + 3 + 8 + 4 * 2 + 8 * 2 + 4 + 4 * 3;
	/** The header of a default snapshot, with its node count and event count. */
	inline constexpr int32 MinPacketBytes = 4 + 4 + 16 + 16 + 8 + 8 + 8 + 8 + 8 + 1 + 4 * 4 + 4 * 4 + 4 + 4 + 4;
	static_assert(MinPacketBytes == 125);
}
