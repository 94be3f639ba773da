// Recording a program's run into a trace file that kxbt-inspect reads.

#include "RunTrace.h"

#include "HAL/IConsoleManager.h"
#include "ObjectTrace.h"
#include "Trace/Trace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
	constexpr const TCHAR* SnapshotChannel = TEXT("KXBehaviorTreeChannel");

	IConsoleVariable* TraceFilter()
	{
		return IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter"));
	}

	// A channel that is not registered counts as off, so the states saved in Start are false when
	// there is nothing to read.
	bool IsChannelOn(const TCHAR* Name)
	{
		const FTraceChannel* Channel = FTraceChannels::Find(Name);
		return Channel != nullptr && Channel->IsEnabled();
	}
}

// Closes a recording still open, so that the sink is unregistered and the channels and filter are
// restored before the members go. After an earlier Finish this does nothing.
FRunTrace::~FRunTrace()
{
	std::string Ignored;
	Finish(Ignored);
}

bool FRunTrace::Start(const std::string& InPath, const std::string& Filter, std::string& OutError)
{
	if (Sink != nullptr)
	{
		OutError = "a trace is already being recorded to " + Path;
		return false;
	}
	if (InPath.empty())
	{
		OutError = "no trace file named";
		return false;
	}
	// Only a regular file is replaced: a directory, device or pipe named by mistake is left alone.
	std::error_code Error;
	const std::filesystem::file_status Status = std::filesystem::status(InPath, Error);
	if (std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status))
	{
		OutError = "cannot write the trace to " + InPath + ": not a regular file";
		return false;
	}
	if (FTraceChannels::Find(SnapshotChannel) == nullptr)
	{
		OutError = "the snapshot channel KXBehaviorTreeChannel is not registered";
		return false;
	}
	// Cleared first, so that a non-zero value after a failed open comes from the attempt and not
	// from an earlier call.
	errno = 0;
	auto File = std::make_unique<FFileTraceSink>(FString(InPath.c_str()));
	if (!File->IsOpen())
	{
		const int Cause = errno;
		OutError = "cannot write the trace to " + InPath + (Cause != 0 ? std::string(": ") + std::strerror(Cause) : std::string());
		return false;
	}
	// Set before the sink is registered, because ReceiveEvent writes through Sink without a null
	// check.
	Sink = std::move(File);
	Path = InPath;
	Packets = 0;
	FTraceSinks::Add(this);
	if (IConsoleVariable* Variable = TraceFilter())
	{
		FilterBefore = Variable->GetString();
		Variable->Set(*FString(Filter.c_str()));
	}
	// Both states are read before either channel is switched on; read afterwards, they would make
	// Finish leave the channels on.
	bSnapshotsWereOn = IsChannelOn(SnapshotChannel);
	bObjectsWereOn = FObjectTrace::GetChannel().IsEnabled();
	FObjectTrace::GetChannel().SetEnabled(true);
	FTraceChannels::SetEnabled(SnapshotChannel, true);
	return true;
}

bool FRunTrace::Finish(std::string& OutError)
{
	if (Sink == nullptr)
	{
		return true;
	}
	// Channels are put back before the sink is removed, and the sink is removed before the file
	// object is released, so no event reaches a null Sink.
	FTraceChannels::SetEnabled(SnapshotChannel, bSnapshotsWereOn);
	FObjectTrace::GetChannel().SetEnabled(bObjectsWereOn);
	if (IConsoleVariable* Variable = TraceFilter())
	{
		Variable->Set(*FilterBefore);
	}
	FTraceSinks::Remove(this);
	Sink->Close();
	// Read after Close so that a failure while closing counts too, and before reset destroys the
	// object.
	const bool bWritten = !Sink->HasError();
	Sink.reset();
	if (!bWritten)
	{
		OutError = "writing the trace to " + Path + " failed";
	}
	return bWritten;
}

void FRunTrace::ReceiveEvent(const FTraceEventView& Event)
{
	Sink->ReceiveEvent(Event);
	// A packet's first chunk is the one at offset 0.
	if (Event.Definition.GetLoggerName() == TEXT("KXBehaviorTree") && Event.Definition.GetEventName() == TEXT("Snapshot"))
	{
		// A packet sent as three chunks raises the count once, since the later chunks carry a
		// non-zero offset. The type is checked before the value is read as UInt32.
		const int32 Offset = Event.Definition.FindField(TEXT("Offset"));
		if (Offset != INDEX_NONE && Event.Fields[size_t(Offset)].GetType() == ETraceFieldType::UInt32 && Event.Fields[size_t(Offset)].AsUInt32() == 0)
		{
			++Packets;
		}
	}
}
