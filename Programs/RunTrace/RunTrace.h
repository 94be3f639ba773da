// Recording a program's run into a trace file that kxbt-inspect reads.
#pragma once

#include "Trace/FileTraceSink.h"
#include "Trace/TraceSink.h"

#include <cstdint>
#include <memory>
#include <string>

/** What to record and where. */
struct FRunTraceOptions
{
	std::string Path;
	/** Records only the brains whose owner or component path contains it; empty for all. */
	std::string Filter;
	/** The file ends after the last whole packet that fits in this many bytes. */
	uint64_t LimitBytes = uint64_t(2) << 30;
	/** The channel of the program's own events (the world's frames), recorded beside the snapshots; empty for none. */
	std::string ProgramChannel;
};

/**
 * While started, writes every trace event to a file and counts the snapshot packets among them.
 * Starting enables the snapshot channel, the object channel (which names the objects behind
 * the packets' ids) and the program's own channel, and sets bt.Trace.Filter; finishing closes the file and puts the channels and
 * the filter back as they were. A packet that would take the file past its limit is not written:
 * from then on nothing is, and the program ends the recording with EndAtLimit between frames. An
 * event of the program's own channel that would pass the limit ends the recording in the same way.
 */
class FRunTrace final : public ITraceSink
{
public:
	FRunTrace() = default;
	~FRunTrace() override;

	FRunTrace(const FRunTrace&) = delete;
	FRunTrace& operator=(const FRunTrace&) = delete;

	/**
	 * Creates (or replaces) the file and starts recording. Refuses an empty path and anything
	 * that exists but is not a regular file; on false OutError says why, in one line.
	 */
	bool Start(const FRunTraceOptions& InOptions, std::string& OutError);

	/** Stops recording and closes the file; false, with OutError set, when writing failed (now or when the limit ended it). */
	bool Finish(std::string& OutError);

	/**
	 * Finishes the recording once a packet did not fit the limit; true when it did so now, with
	 * OutLine saying so. When writing failed OutLine stays empty, and Finish reports it.
	 */
	bool EndAtLimit(std::string& OutLine);

	bool IsRecording() const { return Sink != nullptr; }
	/** Snapshot packets written so far (a packet sent in several chunks counts once). */
	unsigned long long GetPackets() const { return Packets; }
	const std::string& GetPath() const { return Options.Path; }

	/** "trace: recording ... to FILE, at most N bytes", said when recording starts. */
	std::string DescribeStart() const;
	/** "trace: N snapshot packets ... written to FILE, SIZE", said once the file is closed; with no packet, why when it is known. */
	std::string DescribeWritten() const;

	void ReceiveEvent(const FTraceEventView& Event) override;

private:
	/** Whether RecordBytes more record bytes could take the file past the limit. */
	bool WouldPassLimit(uint64_t RecordBytes);

	std::unique_ptr<FFileTraceSink> Sink;
	FRunTraceOptions Options;
	bool bSnapshotsWereOn = false;
	bool bObjectsWereOn = false;
	bool bProgramChannelWasOn = false;
	/** The program's channel while recording, or null. */
	const FTraceChannel* ProgramChannel = nullptr;
	/** The most bytes one of the program's events added to the records so far. */
	uint64_t ProgramEventBytes = 0;
	FString FilterBefore;
	unsigned long long Packets = 0;
	uint64_t BytesWritten = 0;
	/** The bytes a snapshot chunk's record adds to its data, learnt from the first one written. */
	uint64_t ChunkOverhead = 0;
	bool bLimitReached = false;
	/** Writing the file failed; Finish says so again when asked after the file was closed. */
	bool bFailed = false;
};
