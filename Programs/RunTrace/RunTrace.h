// Recording a program's run into a trace file that kxbt-inspect reads.
#pragma once

#include "Trace/FileTraceSink.h"
#include "Trace/TraceSink.h"

#include <memory>
#include <string>

/**
 * While started, writes every trace event to a file and counts the snapshot packets among them.
 * Starting enables the snapshot channel and the object channel (which names the objects behind
 * the packets' ids) and sets bt.Trace.Filter; finishing closes the file and puts the channels and
 * the filter back as they were.
 */
class FRunTrace final : public ITraceSink
{
public:
	FRunTrace() = default;
	~FRunTrace() override;

	FRunTrace(const FRunTrace&) = delete;
	FRunTrace& operator=(const FRunTrace&) = delete;

	/**
	 * Creates (or replaces) the file at Path and starts recording the brains whose owner or
	 * component path contains Filter (all of them when it is empty). Refuses an empty path and
	 * anything that exists but is not a regular file; on false OutError says why, in one line.
	 */
	bool Start(const std::string& Path, const std::string& Filter, std::string& OutError);

	/** Stops recording and closes the file; false, with OutError set, when writing failed. */
	bool Finish(std::string& OutError);

	bool IsRecording() const { return Sink != nullptr; }
	/** Snapshot packets written so far (a packet sent in several chunks counts once). */
	unsigned long long GetPackets() const { return Packets; }
	const std::string& GetPath() const { return Path; }

	void ReceiveEvent(const FTraceEventView& Event) override;

private:
	std::unique_ptr<FFileTraceSink> Sink;
	bool bSnapshotsWereOn = false;
	bool bObjectsWereOn = false;
	FString FilterBefore;
	std::string Path;
	unsigned long long Packets = 0;
};
