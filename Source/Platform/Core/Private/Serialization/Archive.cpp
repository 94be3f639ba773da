/*
 * Moves values between memory and an archive, with the same operator serving loading and saving. A
 * bool travels as a 32-bit word, and a string as an int32 count followed by that many 16-bit code
 * units.
 */
#include "Serialization/Archive.h"

#include "Containers/String.h"

#include <algorithm>
#include <bit>
#include <cstring>

void FArchive::ByteOrderSerialize(void* Value, int32 Size)
{
	if constexpr (std::endian::native == std::endian::little)
	{
		Serialize(Value, Size);
	}
	else
	{
		uint8* Bytes = static_cast<uint8*>(Value);
		// The value is swapped in place and swapped back afterwards: when saving this restores the
		// caller's value, when loading the second swap puts the bytes just read into host order.
		std::reverse(Bytes, Bytes + Size);
		Serialize(Bytes, Size);
		std::reverse(Bytes, Bytes + Size);
	}
}

FArchive& operator<<(FArchive& Ar, bool& Value)
{
	uint32 Word = Value ? 1u : 0u;
	Ar << Word;
	if (Ar.IsLoading())
	{
		Value = Word != 0;
	}
	return Ar;
}

FArchive& operator<<(FArchive& Ar, FString& Value)
{
	if (Ar.IsLoading())
	{
		int32 Count = 0;
		Ar << Count;
		// A count that cannot fit in the rest of the archive is corrupt data.
		if (Ar.IsError() || Count < 0 || static_cast<int64>(Count) * 2 > Ar.TotalSize() - Ar.Tell())
		{
			Ar.SetError();
			Value.Reset();
			return Ar;
		}
		std::u16string Text(static_cast<size_t>(Count), u'\0');
		for (char16_t& CodeUnit : Text)
		{
			uint16 Word = 0;
			Ar << Word;
			CodeUnit = static_cast<char16_t>(Word);
		}
		Value = FString(std::move(Text));
		return Ar;
	}
	int32 Count = Value.Len();
	Ar << Count;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		uint16 Word = static_cast<uint16>(Value[Index]);
		Ar << Word;
	}
	return Ar;
}
