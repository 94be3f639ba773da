// The world's own trace events: one "Frame" of the logger "KXWorld" per frame, with the world time that frame reaches.
#pragma once

#include "CoreMinimal.h"

namespace WorldFrameTrace
{
	/** The world's channel; a recording enables it beside the module's snapshot channel. */
	inline constexpr const TCHAR* ChannelName = TEXT("KXWorldChannel");

	/**
	 * Sends the frame's number and the world time it reaches, in whole microseconds (trace fields
	 * are integers). Sent before the frame ticks, so that the snapshots its brains send follow it
	 * in the file. While the channel is off this costs one atomic read.
	 */
	void Record(int64 Frame, double WorldSeconds);
}
