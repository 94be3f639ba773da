#pragma once

// Saves into a byte array, overwriting from the current position and growing the array
// as needed.

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Serialization/Archive.h"

class FMemoryWriter : public FArchive
{
public:
	// bSetOffset starts at the end of the existing bytes (appending) instead of at 0.
	explicit FMemoryWriter(TArray<uint8>& InBytes, bool bInIsPersistent = false, bool bSetOffset = false);

	void Serialize(void* Data, int64 Num) override;
	int64 Tell() override { return Offset; }
	int64 TotalSize() override { return Bytes.Num(); }
	// A negative position sets the error flag; a position past the end is allowed and
	// the gap is zero-filled by the next write.
	void Seek(int64 Position) override;

private:
	TArray<uint8>& Bytes;
	int64 Offset = 0;
};
