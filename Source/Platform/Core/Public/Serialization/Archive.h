#pragma once

// FArchive: a binary stream that either loads or saves. Numbers are always stored
// little-endian; bool is stored as a uint32 holding 0 or 1. Once an archive is in error,
// loading yields zeros.

#include "CoreTypes.h"

class FString;

class FArchive
{
public:
	virtual ~FArchive() = default;

	// Moves Num bytes between Data and the archive, in the archive's direction.
	virtual void Serialize(void* Data, int64 Num) = 0;

	virtual int64 Tell() { return 0; }
	virtual int64 TotalSize() { return 0; }
	virtual void Seek(int64 /*Position*/) {}
	bool AtEnd() { return Tell() >= TotalSize(); }

	bool IsLoading() const { return bIsLoading; }
	bool IsSaving() const { return bIsSaving; }
	bool IsPersistent() const { return bIsPersistent; }
	bool IsError() const { return bIsError; }
	void SetError() { bIsError = true; }
	void ClearError() { bIsError = false; }

	friend FArchive& operator<<(FArchive& Ar, uint8& Value);
	friend FArchive& operator<<(FArchive& Ar, int8& Value);
	friend FArchive& operator<<(FArchive& Ar, uint16& Value);
	friend FArchive& operator<<(FArchive& Ar, int16& Value);
	friend FArchive& operator<<(FArchive& Ar, uint32& Value);
	friend FArchive& operator<<(FArchive& Ar, int32& Value);
	friend FArchive& operator<<(FArchive& Ar, uint64& Value);
	friend FArchive& operator<<(FArchive& Ar, int64& Value);
	friend FArchive& operator<<(FArchive& Ar, float& Value);
	friend FArchive& operator<<(FArchive& Ar, double& Value);
	friend FArchive& operator<<(FArchive& Ar, bool& Value);
	// An int32 count of UTF-16 code units, then the code units (no terminator). Loading a
	// count that is negative or larger than the bytes left sets the error flag.
	friend FArchive& operator<<(FArchive& Ar, FString& Value);

protected:
	// Serializes Size bytes of a number, swapping on big-endian hosts.
	void ByteOrderSerialize(void* Value, int32 Size);

	bool bIsLoading = false;
	bool bIsSaving = false;
	bool bIsPersistent = false;
	bool bIsError = false;
};
