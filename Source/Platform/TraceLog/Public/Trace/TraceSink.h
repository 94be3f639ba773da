#pragma once

// Sinks receive every event sent on an enabled channel.

#include "CoreMinimal.h"
#include "Trace/TraceEvent.h"

/** Receives events on the game thread. A sink removes itself when destroyed. */
class ITraceSink
{
public:
	virtual ~ITraceSink();
	virtual void ReceiveEvent(const FTraceEventView& Event) = 0;
};

/**
 * The installed sinks, in installation order. A sink added while an event is delivered first
 * receives the next event; a sink removed meanwhile receives nothing more.
 */
class FTraceSinks
{
public:
	/** Installs Sink unless it is installed already. */
	static void Add(ITraceSink* Sink);
	static void Remove(ITraceSink* Sink);
	static bool IsInstalled(const ITraceSink* Sink);
	/** Hands Event to every installed sink. */
	static void Dispatch(const FTraceEventView& Event);
};

/** A copy of one event, as kept by FMemoryTraceSink. */
struct FTraceEventRecord
{
	struct FField
	{
		FString Name;
		FTraceFieldValue Value;
	};

	FString ChannelName;
	FString LoggerName;
	FString EventName;
	TArray<FField> Fields;
	TArray<uint8> Attachment;

	/** The field of that name, or null. */
	const FTraceFieldValue* FindField(const TCHAR* Name) const;
};

/** Keeps a copy of every event it receives, for tests and tools to read back. */
class FMemoryTraceSink : public ITraceSink
{
public:
	void ReceiveEvent(const FTraceEventView& Event) override;

	const TArray<FTraceEventRecord>& GetEvents() const { return Events; }
	void Reset() { Events.Reset(); }

private:
	TArray<FTraceEventRecord> Events;
};
