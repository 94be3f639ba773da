/*
 * Writes bytes into the caller's array at a movable offset, overwriting what is there and growing
 * the array when a write passes its end.
 */
#include "Serialization/MemoryWriter.h"

#include <cstring>

FMemoryWriter::FMemoryWriter(TArray<uint8>& InBytes, bool bInIsPersistent, bool bSetOffset)
	: Bytes(InBytes), Offset(bSetOffset ? InBytes.Num() : 0)
{
	bIsSaving = true;
	bIsPersistent = bInIsPersistent;
}

void FMemoryWriter::Serialize(void* Data, int64 Num)
{
	if (Num <= 0)
	{
		if (Num < 0)
		{
			SetError();
		}
		return;
	}
	const int64 End = Offset + Num;
	if (End > INT32_MAX)
	{
		// TArray indices are int32.
		SetError();
		return;
	}
	if (End > Bytes.Num())
	{
		Bytes.SetNum(static_cast<int32>(End));
	}
	std::memcpy(Bytes.GetData() + Offset, Data, static_cast<size_t>(Num));
	Offset = End;
}

// A position past the end is accepted and leaves the array as it is; the next non-empty write
// grows it.
void FMemoryWriter::Seek(int64 Position)
{
	if (Position < 0 || Position > INT32_MAX)
	{
		SetError();
		return;
	}
	Offset = Position;
}
