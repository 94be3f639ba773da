#pragma once

// The recording of a world program's trace file: every snapshot packet and object record, keyed by instance.

#include "BtCaptureRecording.h"

#include <string>

namespace BtCaptureRecording
{
	/** Records written by the world program itself rather than by the runtime. */
	inline bool IsWorldProgramRecord(const FTraceEventRecord& Record)
	{
		return Record.LoggerName == TEXT("KXWorld");
	}

	/**
	 * Records every packet of a world trace, keyed by instance and owner; records of the world
	 * program's own logger are left out. False when the file cannot be read to its end.
	 */
	inline bool RecordWorldTrace(const FString& TracePath, std::string& OutText)
	{
		FRecording Recording;
		FTraceRecorder Recorder(
			Recording, [](const FBtDebugSnapshot& Snapshot) { return Guid(Snapshot.Instance) + " " + Snapshot.OwnerName.ToUTF8(); });
		const bool bRead = Recorder.AddTraceFile(TracePath, [](const FTraceEventRecord& Record) { return !IsWorldProgramRecord(Record); });
		OutText = Recording.GetText();
		return bRead;
	}
}
