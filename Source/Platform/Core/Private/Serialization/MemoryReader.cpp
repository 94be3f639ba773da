#include "Serialization/MemoryReader.h"

#include <cstring>

FMemoryReader::FMemoryReader(const TArray<uint8>& InBytes, bool bInIsPersistent) : Bytes(InBytes)
{
	bIsLoading = true;
	bIsPersistent = bInIsPersistent;
}

void FMemoryReader::Serialize(void* Data, int64 Num)
{
	if (Num <= 0)
	{
		if (Num < 0)
		{
			SetError();
		}
		return;
	}
	if (!IsError() && Num <= TotalSize() - Offset)
	{
		std::memcpy(Data, Bytes.GetData() + Offset, static_cast<size_t>(Num));
		Offset += Num;
		return;
	}
	// Past the end, or after an earlier failure: the data cannot be trusted, so yield zeros.
	SetError();
	std::memset(Data, 0, static_cast<size_t>(Num));
}

void FMemoryReader::Seek(int64 Position)
{
	if (Position < 0 || Position > TotalSize())
	{
		SetError();
		return;
	}
	Offset = Position;
}
