#pragma once

// The layout of a compressed trace file, shared by the file sink that writes it and the reader.

#include "CoreTypes.h"

#include <cstddef>

/** The constants of a compressed trace file (its layout is described in FileTraceSink.h). */
namespace TraceFileFrames
{
	inline constexpr uint32 CompressedMagic = 0x5A54584B;
	inline constexpr uint32 Version = 1;
	/** Record bytes the sink gathers before it closes a frame: large enough to compress well, small enough that a cut file loses little. */
	inline constexpr size_t FrameBytes = size_t(1) << 20;
	/** The reader refuses larger frames as damaged instead of allocating for them. */
	inline constexpr size_t MaxFrameBytes = size_t(256) << 20;
}
