#pragma once

// Trace channels: named switches that decide whether events are recorded at all.

#include "CoreMinimal.h"

#include <atomic>

/**
 * A named channel. Events sent on a disabled channel are dropped before anything is built, so
 * a disabled channel costs one atomic read. IsEnabled may be called from any thread.
 */
class FTraceChannel
{
public:
	FTraceChannel(const FTraceChannel&) = delete;
	FTraceChannel& operator=(const FTraceChannel&) = delete;

	/** Told, on the thread that switched it, every time the channel is switched on or off. */
	using FSwitchObserver = void (*)(FTraceChannel& Channel);

	const FString& GetName() const { return Name; }
	bool IsEnabled() const { return bEnabled.load(std::memory_order_relaxed); }
	/** Switches the channel; when that changes it, the switch observer is told after the change. */
	void SetEnabled(bool bInEnabled)
	{
		if (bEnabled.exchange(bInEnabled, std::memory_order_relaxed) != bInEnabled)
		{
			if (const FSwitchObserver Observer = SwitchObserver.load(std::memory_order_acquire))
			{
				Observer(*this);
			}
		}
	}
	/** One observer per channel, set by the code that owns it (null to remove it). */
	void SetSwitchObserver(FSwitchObserver InObserver) { SwitchObserver.store(InObserver, std::memory_order_release); }

private:
	friend class FTraceChannels;
	explicit FTraceChannel(FString InName) : Name(std::move(InName)) {}

	const FString Name;
	std::atomic<bool> bEnabled{false};
	std::atomic<FSwitchObserver> SwitchObserver{nullptr};
};

/**
 * The process-wide channel registry. Channels live until the process ends, so references to
 * them never dangle. Names compare ignoring case, and a request may leave out a trailing
 * "Channel": "KXBehaviorTree" names the channel "KXBehaviorTreeChannel".
 *
 * The trace configuration is the environment variable KX_TRACE_CHANNELS, a comma-separated list
 * of channel names read when the engine starts; the channels it names are enabled, including
 * those registered later.
 */
class FTraceChannels
{
public:
	static constexpr const char* EnvironmentVariable = "KX_TRACE_CHANNELS";

	/** The channel of that name, registered (disabled unless configured) on first call. */
	static FTraceChannel& Register(const TCHAR* Name);
	/** The registered channel of that name, or null. */
	static FTraceChannel* Find(const TCHAR* Name);
	/** Enables or disables a registered channel; false when there is none of that name. */
	static bool SetEnabled(const TCHAR* Name, bool bEnabled);
	/** Reads KX_TRACE_CHANNELS and enables the channels it names. */
	static void ApplyEnvironment();
	/** Enables the channels named in a comma-separated list, now and when they register. */
	static void ApplyConfiguration(const FString& ChannelList);
};

#include "Trace/TraceEvent.h"
#include "Trace/TraceSink.h"
