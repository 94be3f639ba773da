#pragma once

// Reads back, one event at a time, the trace files that FFileTraceSink writes, plain or compressed.

#include "CoreMinimal.h"
#include "Trace/TraceSink.h"

#include <cstdio>
#include <memory>

/** Why a trace file could not be read (to the end). */
enum class ETraceFileError : uint8
{
	None,
	/** The file could not be opened. */
	CannotOpen,
	/** It starts with neither the trace header nor a compressed frame. */
	NotATrace,
	/** The trace header names a version this reader does not know. */
	UnsupportedVersion,
	/** The file is compressed and this build has no zstd. */
	NoCompressionSupport,
	/** A record or a frame is cut short or malformed. */
	Damaged,
};

/**
 * Streams the records of a trace file (layout in FileTraceSink.h) without holding more than one
 * record at a time. The channel is not part of the file, so records read back have no channel name.
 * A compressed file is told by its header and decompressed a frame at a time as it is read; a
 * file cut short gives every record of its whole frames, then an error, and a damaged frame is
 * skipped (the records after it still read), counted and an error at the end.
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
	ETraceFileError GetError() const { return Error; }
	/** The version the header names (0 until a header was read). */
	uint32 GetVersion() const { return FileVersion; }
	bool IsCompressed() const { return Decompressor != nullptr; }
	/** Frames of a compressed file skipped because their bytes were damaged. */
	int64 GetDamagedFrames() const;
	/** Records read so far. */
	int64 GetRecordCount() const { return RecordCount; }

private:
	struct FDecompressor;

	bool ReadHeader();
	/** Fills Buffer with the next Num bytes, after checking that the file can hold them. */
	bool ReadBytes(TArray<uint8>& Buffer, uint32 Num);
	bool ReadExactly(void* Data, int64 Num);
	/** True when no byte is left to read. */
	bool AtEnd();
	bool ReadU32(uint32& OutValue);
	bool ReadU64(uint64& OutValue);
	bool ReadText(FString& OutText);
	/** Closes the file and sets the error; returns false for the caller to pass on. */
	bool Fail(ETraceFileError Why = ETraceFileError::Damaged);

	std::FILE* File = nullptr;
	/** Bytes of the file not read yet; in a plain file no length may exceed them. */
	int64 Remaining = 0;
	/** Set for a compressed file: its decompression state and the bytes decoded but not read. */
	std::unique_ptr<FDecompressor> Decompressor;
	/** Reused for every text, so long files do not allocate a buffer per string. */
	TArray<uint8> Scratch;
	int64 RecordCount = 0;
	uint32 FileVersion = 0;
	ETraceFileError Error = ETraceFileError::None;
	bool bError = false;
};
