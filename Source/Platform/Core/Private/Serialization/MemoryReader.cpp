#include "Serialization/MemoryReader.h"

#include <cstring>

namespace
{
	/** Copies Num bytes at Offset out of Source, or zeros and the error flag past its end. */
	void ReadBytes(FArchive& Ar, const uint8* Source, int64 Size, int64& Offset, void* Data, int64 Num)
	{
		if (Num <= 0)
		{
			if (Num < 0)
			{
				Ar.SetError();
			}
			return;
		}
		if (!Ar.IsError() && Num <= Size - Offset)
		{
			std::memcpy(Data, Source + Offset, static_cast<size_t>(Num));
			Offset += Num;
			return;
		}
		// Past the end, or after an earlier failure: the data cannot be trusted, so yield zeros.
		Ar.SetError();
		std::memset(Data, 0, static_cast<size_t>(Num));
	}

	void SeekWithin(FArchive& Ar, int64 Size, int64& Offset, int64 Position)
	{
		if (Position < 0 || Position > Size)
		{
			Ar.SetError();
			return;
		}
		Offset = Position;
	}
}

FMemoryReader::FMemoryReader(const TArray<uint8>& InBytes, bool bInIsPersistent) : Bytes(InBytes)
{
	bIsLoading = true;
	bIsPersistent = bInIsPersistent;
}

void FMemoryReader::Serialize(void* Data, int64 Num)
{
	ReadBytes(*this, Bytes.GetData(), Bytes.Num(), Offset, Data, Num);
}

void FMemoryReader::Seek(int64 Position)
{
	SeekWithin(*this, Bytes.Num(), Offset, Position);
}

FMemoryReaderView::FMemoryReaderView(TArrayView<const uint8> InBytes, bool bInIsPersistent) : Bytes(InBytes)
{
	bIsLoading = true;
	bIsPersistent = bInIsPersistent;
}

void FMemoryReaderView::Serialize(void* Data, int64 Num)
{
	ReadBytes(*this, Bytes.GetData(), Bytes.Num(), Offset, Data, Num);
}

void FMemoryReaderView::Seek(int64 Position)
{
	SeekWithin(*this, Bytes.Num(), Offset, Position);
}
