#pragma once

// A sink that writes events to a binary file for external readers, compressed where the build can.

#include "CoreMinimal.h"
#include "Trace/TraceSink.h"

#include <atomic>
#include <cstdio>
#include <memory>

/** How a trace file stores its bytes. */
enum class ETraceFileCompression : uint8
{
	/** The records as they are. */
	None,
	/** The same bytes as zstd frames of a few MiB each, so a file cut short reads up to its last whole frame. */
	Zstd,
};

/**
 * Writes every received event to a file. All numbers are little-endian; every string is a u32
 * byte count followed by that many bytes of UTF-8 (no terminator).
 *
 *   File header:
 *     u32     Magic     0x5254584B (the bytes "KXTR")
 *     u32     Version   1
 *   Then one record per event until the end of the file:
 *     string  Logger name
 *     string  Event name
 *     u32     Field count
 *     per field, in definition order:
 *       string  Field name
 *       u8      Field type: 1 u32, 2 i32, 3 u64, 4 i64, 5 string
 *       value   4 bytes for u32/i32, 8 bytes for u64/i64, a string for string
 *     u32     Attachment length (0 without an attachment)
 *     bytes   The attachment
 *
 * A compressed file holds exactly these bytes in independent zstd frames:
 *     u32     Magic     0x5A54584B (the bytes "KXTZ")
 *     u32     Version   1
 *   Then per frame:
 *     u32     Frame length in bytes (never 0)
 *     bytes   One zstd frame, with its content size and checksum, of about 1 MiB of whole records
 *             (the first one starts with the plain header above)
 *   u32       0, written by Close: a file without it was cut short.
 * No record spans two frames, so a reader can skip a damaged frame and read on, and a file cut
 * short reads up to its last whole frame. The frames are compressed and written by a thread of
 * the sink's own: the thread that sends events only copies bytes, and waits only when several
 * frames are still waiting to be written.
 *
 * Records are buffered; Flush, Close and destruction write them out. Once a write fails the
 * sink stops writing and HasError() stays true.
 */
class FFileTraceSink : public ITraceSink
{
public:
	static constexpr uint32 Magic = 0x5254584B;
	static constexpr uint32 Version = 1;

	/** True when this build can write and read compressed trace files. */
	static bool IsCompressionAvailable();
	/** Zstd where the build has it, None otherwise. */
	static ETraceFileCompression DefaultCompression();

	/** Creates (or truncates) the file and writes the header. Zstd without support is an error. */
	explicit FFileTraceSink(const FString& Path, ETraceFileCompression Compression = DefaultCompression());
	~FFileTraceSink() override;

	FFileTraceSink(const FFileTraceSink&) = delete;
	FFileTraceSink& operator=(const FFileTraceSink&) = delete;

	bool IsOpen() const { return File != nullptr; }
	bool HasError() const { return bError.load(std::memory_order_relaxed); }
	bool IsCompressed() const { return Compressor != nullptr; }
	/** Bytes written to the file so far (once Flush or Close returns: all of them). */
	int64 GetBytesWritten() const { return BytesWritten.load(std::memory_order_relaxed); }
	/** Record bytes received so far in the plain layout, the header included. */
	int64 GetBytesReceived() const { return BytesReceived; }
	/**
	 * The most the file can hold once the records received so far and MoreRecordBytes more are
	 * written and it is closed: exact for a plain file, a bound for a compressed one.
	 */
	int64 GetSizeBoundAfter(int64 MoreRecordBytes) const;
	/** Writes out every record received so far. */
	void Flush();
	void Close();

	void ReceiveEvent(const FTraceEventView& Event) override;

private:
	struct FCompressor;

	/** Writes Record to the file or hands it to the compressor; on failure the sink closes with its error set. */
	void WriteBytes(const TArray<uint8>& Bytes);

	std::FILE* File = nullptr;
	/** Reused for every record, so steady-state writing does not allocate. */
	TArray<uint8> Record;
	/** Set for a compressed file: the frames being filled and written. */
	std::unique_ptr<FCompressor> Compressor;
	std::atomic<int64> BytesWritten{0};
	int64 BytesReceived = 0;
	std::atomic<bool> bError{false};
};
