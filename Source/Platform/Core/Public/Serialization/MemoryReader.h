#pragma once

// Loads from a byte array. Reading past the end sets the error flag and yields zeros;
// it never reads outside the array.

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Serialization/Archive.h"

class FMemoryReader : public FArchive
{
public:
	explicit FMemoryReader(const TArray<uint8>& InBytes, bool bInIsPersistent = false);

	void Serialize(void* Data, int64 Num) override;
	int64 Tell() override { return Offset; }
	int64 TotalSize() override { return Bytes.Num(); }
	// A position outside 0..TotalSize() sets the error flag and leaves the position unchanged.
	void Seek(int64 Position) override;

private:
	const TArray<uint8>& Bytes;
	int64 Offset = 0;
};
