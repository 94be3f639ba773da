// The switch of the snapshot trace channel: the one capture input that another thread may change.
#pragma once

#include "Trace/Trace.h"

/**
 * Whether the channel KXBehaviorTreeChannel is enabled. Apart from the snapshot types, so that
 * an instance's inline capture test can ask it without compiling them.
 */
struct FBtDebugChannel
{
	/** One atomic read; safe from any thread, and inline, since every capture point of every instance asks. */
	static bool IsTracing() { return Channel.IsEnabled(); }

private:
	/** Registered when the module's code is loaded; channels live until the process ends. */
	static FTraceChannel& Channel;
};
