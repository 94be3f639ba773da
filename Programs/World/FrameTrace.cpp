// The world's frame events on its own trace channel.

#include "FrameTrace.h"

#include "Trace/Trace.h"

#include <algorithm>
#include <cmath>

// Registers the channel on the first call, then sends one event per call while that channel is
// enabled.
void WorldFrameTrace::Record(int64 Frame, double WorldSeconds)
{
	static const FTraceChannel& Channel = FTraceChannels::Register(ChannelName);
	if (!Channel.IsEnabled())
	{
		return;
	}
	static const FTraceEventDefinition FrameEvent(TEXT("KXWorld"), TEXT("Frame"),
		{{TEXT("Frame"), ETraceFieldType::UInt64}, {TEXT("WorldMicroseconds"), ETraceFieldType::UInt64}});
	// Negative time becomes 0, as the unsigned cast would wrap it; 0.0166667 seconds rounds to
	// 16667.
	FTraceEventWriter(FrameEvent).Field(uint64(Frame)).Field(uint64(std::llround(std::max(WorldSeconds, 0.0) * 1e6))).Send(Channel);
}
