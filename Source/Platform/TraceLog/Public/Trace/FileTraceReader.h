#pragma once

// Reads back, one event at a time, the trace files that FFileTraceSink writes.

#include "CoreMinimal.h"
#include "Trace/TraceSink.h"

#include <cstdio>

/**
 * Streams the records of a trace file (layout in FileTraceSink.h) without holding more than one
 * record at a time. The channel is not part of the file, so records read back have no channel name.
 *
 *   FFileTraceReader Reader(Path);
 *   FTraceEventRecord Record;
 *   while (Reader.ReadNext(Record)) { ... }
 *   if (Reader.HasError()) { ... the file is missing, truncated or malformed ... }
 */
class FFileTraceReader
{
public:
	/** Opens the file and checks its header; a missing file or a wrong header is an error. */
	explicit FFileTraceReader(const FString& Path);
	~FFileTraceReader();

	FFileTraceReader(const FFileTraceReader&) = delete;
	FFileTraceReader& operator=(const FFileTraceReader&) = delete;

	/**
	 * Replaces OutRecord with the next record of the file. False at the end of the file and on an
	 * error; a record cut short or malformed is an error and ends the reading.
	 */
	bool ReadNext(FTraceEventRecord& OutRecord);

	bool HasError() const { return bError; }
	/** Records read so far. */
	int64 GetRecordCount() const { return RecordCount; }

private:
	bool ReadExactly(void* Data, int64 Num);
	bool ReadU32(uint32& OutValue);
	bool ReadU64(uint64& OutValue);
	bool ReadText(FString& OutText);
	/** Closes the file and sets the error; returns false for the caller to pass on. */
	bool Fail();

	std::FILE* File = nullptr;
	/** Bytes not read yet; no length in the file may exceed them. */
	int64 Remaining = 0;
	/** Reused for every text, so long files do not allocate a buffer per string. */
	TArray<uint8> Scratch;
	int64 RecordCount = 0;
	bool bError = false;
};
