// Recording a program's run into a trace file that kxbt-inspect reads.

#include "RunTrace.h"

#include "HAL/IConsoleManager.h"
#include "ObjectTrace.h"
#include "Trace/Trace.h"

#include "Debug/BtDebugSnapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

	bool IsChannelOn(const TCHAR* Name)
	{
		// A channel that is not registered counts as off.
		const FTraceChannel* Channel = FTraceChannels::Find(Name);
		return Channel != nullptr && Channel->IsEnabled();
	}

	bool IsSnapshotChunk(const FTraceEventView& Event)
	{
		return Event.Definition.GetLoggerName() == TEXT("KXBehaviorTree") && Event.Definition.GetEventName() == TEXT("Snapshot");
	}

	uint32 UInt32Field(const FTraceEventView& Event, const TCHAR* Name)
	{
		// A field that the event's definition lacks reads as 0.
		const int32 Field = Event.Definition.FindField(Name);
		return Field != INDEX_NONE ? Event.Fields[size_t(Field)].AsUInt32() : 0;
	}

	/** "2147483648 bytes (2.0 GiB)": the exact count, and its size for a reader. */
	std::string DescribeBytes(uint64_t Bytes)
	{
		static const char* const Units[] = {"KiB", "MiB", "GiB", "TiB"};
		char Text[64];
		int Written = std::snprintf(Text, sizeof(Text), "%llu bytes", static_cast<unsigned long long>(Bytes));
		double Size = double(Bytes);
		int Unit = -1;
		// Each pass moves one unit up: 1536 becomes 1.5 with Unit 0, giving "1536 bytes (1.5
		// KiB)". Below 1024 Unit stays -1 and only the count is given. TiB is the last unit, so
		// larger sizes just get a longer number; even the largest 64-bit count fits in Text.
		while (Size >= 1024.0 && Unit < 3)
		{
			Size /= 1024.0;
			++Unit;
		}
		if (Unit >= 0)
		{
			std::snprintf(Text + Written, sizeof(Text) - size_t(Written), " (%.1f %s)", Size, Units[Unit]);
		}
		return Text;
	}
}

FRunTrace::~FRunTrace()
{
	// A recording still open is ended here, so that the sink list keeps no pointer to a destroyed
	// object and the channels and filter are put back. A failure can no longer be reported to
	// anyone.
	std::string Ignored;
	Finish(Ignored);
}

bool FRunTrace::Start(const FRunTraceOptions& InOptions, std::string& OutError)
{
	const std::string& InPath = InOptions.Path;
	if (Sink != nullptr)
	{
		OutError = "a trace is already being recorded to " + Options.Path;
		return false;
	}
	if (InPath.empty())
	{
		OutError = "no trace file named";
		return false;
	}
	// Only a regular file is replaced: a directory, device or pipe named by mistake is left alone.
	std::error_code Error;
	// The overload with an error code does not throw. A missing file, or one whose status cannot
	// be read, passes the test below, and opening it then decides.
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
	// Cleared so that an error left by an earlier call is not given as the cause; when it is still
	// 0 after a failed open, the message names none.
	errno = 0;
	auto File = std::make_unique<FFileTraceSink>(FString(InPath.c_str()));
	if (!File->IsOpen())
	{
		const int Cause = errno;
		OutError = "cannot write the trace to " + InPath + (Cause != 0 ? std::string(": ") + std::strerror(Cause) : std::string());
		return false;
	}
	// Nothing above changes the members, so a refused start leaves the results of the previous
	// recording readable. From here on the start cannot fail.
	Sink = std::move(File);
	Options = InOptions;
	Packets = 0;
	BytesWritten = Sink->GetBytesWritten();
	ChunkOverhead = 0;
	ProgramChannel = nullptr;
	ProgramEventBytes = 0;
	bLimitReached = false;
	bFailed = false;
	// The sink is added and the filter set before the channels go on, so the first snapshots are
	// both received and filtered.
	FTraceSinks::Add(this);
	if (IConsoleVariable* Variable = TraceFilter())
	{
		FilterBefore = Variable->GetString();
		Variable->Set(*FString(Options.Filter.c_str()));
	}
	// The earlier states have to be read before the channels are enabled below, since Finish
	// restores exactly these.
	bSnapshotsWereOn = IsChannelOn(SnapshotChannel);
	bObjectsWereOn = FObjectTrace::GetChannel().IsEnabled();
	FObjectTrace::GetChannel().SetEnabled(true);
	FTraceChannels::SetEnabled(SnapshotChannel, true);
	if (!Options.ProgramChannel.empty())
	{
		FTraceChannel& Program = FTraceChannels::Register(*FString(Options.ProgramChannel.c_str()));
		bProgramChannelWasOn = Program.IsEnabled();
		Program.SetEnabled(true);
		ProgramChannel = &Program;
	}
	return true;
}

bool FRunTrace::Finish(std::string& OutError)
{
	// Without an open file this only repeats the last result, so Finish can be called any number
	// of times; before any start it returns true.
	if (Sink == nullptr)
	{
		if (bFailed)
		{
			OutError = "writing the trace to " + Options.Path + " failed";
		}
		return !bFailed;
	}
	// The channels are put back while the sink is still listed, and the sink leaves the list
	// before its file closes, so no event reaches a closed file.
	FTraceChannels::SetEnabled(SnapshotChannel, bSnapshotsWereOn);
	// bProgramChannelWasOn is only set when a channel was named; otherwise it may be left from an
	// earlier recording.
	if (!Options.ProgramChannel.empty())
	{
		FTraceChannels::SetEnabled(*FString(Options.ProgramChannel.c_str()), bProgramChannelWasOn);
	}
	FObjectTrace::GetChannel().SetEnabled(bObjectsWereOn);
	if (IConsoleVariable* Variable = TraceFilter())
	{
		Variable->Set(*FilterBefore);
	}
	FTraceSinks::Remove(this);
	Sink->Close();
	// Asked after Close, so that an error in the last writes counts too, and before the reset,
	// which destroys the sink.
	bFailed = Sink->HasError();
	BytesWritten = uint64_t(Sink->GetBytesWritten());
	Sink.reset();
	// Sink is null now, so this second call takes the branch at the top and reports bFailed; it
	// goes no deeper.
	return Finish(OutError);
}

bool FRunTrace::EndAtLimit(std::string& OutLine)
{
	// ReceiveEvent only sets the flag, as finishing there would change the sink list while an
	// event is being delivered. Once Finish has cleared Sink, later calls return false, so the
	// line is given once.
	if (Sink == nullptr || !bLimitReached)
	{
		return false;
	}
	std::string Unused;
	if (Finish(Unused))
	{
		OutLine = "trace: the next snapshot would pass the limit of " + DescribeBytes(Options.LimitBytes) + ": the recording ends here, after " +
				  std::to_string(Packets) + " snapshot packets in " + DescribeBytes(BytesWritten) + "; the run goes on";
	}
	return true;
}

std::string FRunTrace::DescribeStart() const
{
	const std::string Brains = Options.Filter.empty() ? "every brain" : "the brains matching \"" + Options.Filter + "\"";
	return "trace: recording a snapshot of " + Brains + " at every decision to " + Options.Path + ", up to " +
		   DescribeBytes(Options.LimitBytes) + " as --trace-limit allows";
}

std::string FRunTrace::DescribeWritten() const
{
	const std::string Brains = Options.Filter.empty() ? "" : " (brains matching \"" + Options.Filter + "\")";
	std::string Line = "trace: " + std::to_string(Packets) + " snapshot packets" + Brains + " written to " + Options.Path + ", " + DescribeBytes(BytesWritten);
	// An empty trace says why, where the recording knows.
	if (Packets == 0 && bLimitReached)
	{
		Line += "; the limit of " + DescribeBytes(Options.LimitBytes) + " was reached before the first snapshot";
	}
	else if (Packets == 0 && !Options.Filter.empty())
	{
		Line += "; no brain's owner or component path contains \"" + Options.Filter + "\"";
	}
	return Line;
}

bool FRunTrace::WouldPassLimit(uint64_t RecordBytes)
{
	// Landing exactly on the limit is allowed. This cheap test settles the usual case without a
	// flush. Sink must be open.
	if (uint64_t(Sink->GetSizeBoundAfter(int64_t(RecordBytes))) <= Options.LimitBytes)
	{
		return false;
	}
	// A compressed file's bound counts the records not yet compressed at their worst; near the
	// limit the sink writes them out, so that the file's real size decides.
	if (Sink->IsCompressed())
	{
		Sink->Flush();
	}
	return uint64_t(Sink->GetSizeBoundAfter(int64_t(RecordBytes))) > Options.LimitBytes;
}

void FRunTrace::ReceiveEvent(const FTraceEventView& Event)
{
	// Once set, the flag also holds back smaller events that would still fit. That drops the
	// remaining chunks of a refused packet, so no part of it is in the file.
	if (bLimitReached)
	{
		return;
	}
	const bool bChunk = IsSnapshotChunk(Event);
	// A packet's first chunk is the one at offset 0; the whole packet is written or none of it.
	if (bChunk && UInt32Field(Event, TEXT("Offset")) == 0)
	{
		const uint64_t Data = UInt32Field(Event, TEXT("Total"));
		// Rounded up, so one byte more than two full chunks counts as three; each chunk brings its
		// own record overhead.
		const uint64_t Chunks = (Data + FBtDebugCapture::ChunkBytes - 1) / FBtDebugCapture::ChunkBytes;
		if (WouldPassLimit(Data + Chunks * ChunkOverhead))
		{
			bLimitReached = true;
			return;
		}
		// Counted on the first chunk alone. The later chunks are not checked again, because the
		// test above already covered the whole packet.
		++Packets;
	}
	// The program's events (the world's frames) share the limit, so the file stays within it.
	const bool bProgramEvent = ProgramChannel != nullptr && &Event.Channel == ProgramChannel;
	if (bProgramEvent && WouldPassLimit(ProgramEventBytes))
	{
		bLimitReached = true;
		return;
	}
	const uint64_t ReceivedBefore = uint64_t(Sink->GetBytesReceived());
	Sink->ReceiveEvent(Event);
	if (bProgramEvent)
	{
		// The next event's size is not known before it is written, so the largest one so far
		// stands in for it in the check above.
		ProgramEventBytes = std::max(ProgramEventBytes, uint64_t(Sink->GetBytesReceived()) - ReceivedBefore);
	}
	if (bChunk && ChunkOverhead == 0)
	{
		// Learnt from the records' own size, which a compressed file does not show as it grows.
		ChunkOverhead = uint64_t(Sink->GetBytesReceived()) - ReceivedBefore - Event.Attachment.size();
	}
	BytesWritten = uint64_t(Sink->GetBytesWritten());
}
