#pragma once

// FArchive: a binary stream that either loads or saves. Numbers are always stored
// little-endian; bool is stored as a uint32 holding 0 or 1. Once an archive is in error,
// loading yields zeros.

#include "CoreTypes.h"

#include <type_traits>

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

	// Every integer and floating-point number, little-endian whatever the host.
	template <typename T>
		requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
	friend FArchive& operator<<(FArchive& Ar, T& Value)
	{
		Ar.ByteOrderSerialize(&Value, int32(sizeof(T)));
		return Ar;
	}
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
