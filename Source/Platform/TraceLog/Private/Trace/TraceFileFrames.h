#pragma once

// The layout of a compressed trace file, shared by the file sink that writes it and the reader.

#include "CoreTypes.h"

#include <cstddef>

/**
 * A compressed trace file:
 *   u32  CompressedMagic  0x5A54584B (the bytes "KXTZ")
 *   u32  Version          1
 *   Then frames until the end of the file:
 *     u32    Frame length in bytes
 *     bytes  One zstd frame (content size and checksum included) holding whole records of the
 *            plain layout; the first frame's content starts with the plain header.
 *   u32  0, once the sink was closed: a file without it was cut short.
 * Every frame ends at a record's end, so a damaged frame can be skipped and a file cut short
 * reads up to its last whole frame.
 */
namespace TraceFileFrames
{
	inline constexpr uint32 CompressedMagic = 0x5A54584B;
	inline constexpr uint32 Version = 1;
	/** Record bytes the sink gathers before it closes a frame: large enough to compress well, small enough that a cut file loses little. */
	inline constexpr size_t FrameBytes = size_t(1) << 20;
	/** The reader refuses larger frames as damaged instead of allocating for them. */
	inline constexpr size_t MaxFrameBytes = size_t(256) << 20;
}
