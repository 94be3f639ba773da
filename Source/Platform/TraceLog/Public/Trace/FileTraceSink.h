#pragma once

// A sink that writes events to a binary file for external readers.

#include "CoreMinimal.h"
#include "Trace/TraceSink.h"

#include <cstdio>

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
 * Records are buffered; Flush, Close and destruction write them out. Once a write fails the
 * sink stops writing and HasError() stays true.
 */
class FFileTraceSink : public ITraceSink
{
public:
	static constexpr uint32 Magic = 0x5254584B;
	static constexpr uint32 Version = 1;

	/** Creates (or truncates) the file and writes the header. */
	explicit FFileTraceSink(const FString& Path);
	~FFileTraceSink() override;

	FFileTraceSink(const FFileTraceSink&) = delete;
	FFileTraceSink& operator=(const FFileTraceSink&) = delete;

	bool IsOpen() const { return File != nullptr; }
	bool HasError() const { return bError; }
	/** Bytes handed to the file so far, the header included. */
	uint64 GetBytesWritten() const { return BytesWritten; }
	void Flush();
	void Close();

	void ReceiveEvent(const FTraceEventView& Event) override;

private:
	/** Writes Record to the file; on failure the sink closes with its error set. */
	void WriteBytes(const TArray<uint8>& Bytes);

	std::FILE* File = nullptr;
	/** Reused for every record, so steady-state writing does not allocate. */
	TArray<uint8> Record;
	uint64 BytesWritten = 0;
	bool bError = false;
};
