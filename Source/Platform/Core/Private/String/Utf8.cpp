/*
 * Converts text between UTF-16 and UTF-8, putting U+FFFD in place of malformed input instead of
 * failing. Towards UTF-8, one pass measures the output and a second writes it; both step through
 * the input with the same decoder, so their byte counts agree. Towards UTF-16, a leading ASCII run
 * is widened in bulk and the rest is decoded sequence by sequence. The append functions keep what
 * the output string already holds, and the converter classes fill their own string through them,
 * adding nothing for a null source.
 */
#include "String/Utf8.h"

#include <algorithm>
#include <cstddef>

namespace KXCore::Utf8
{
	namespace
	{
		constexpr uint32 ReplacementCharacter = 0xFFFD;

		bool IsHighSurrogate(uint32 CodeUnit) { return CodeUnit >= 0xD800 && CodeUnit <= 0xDBFF; }
		bool IsLowSurrogate(uint32 CodeUnit) { return CodeUnit >= 0xDC00 && CodeUnit <= 0xDFFF; }

		/** Bytes of one code point in UTF-8. */
		int32 EncodedLength(uint32 CodePoint) { return CodePoint < 0x80 ? 1 : CodePoint < 0x800 ? 2 : CodePoint < 0x10000 ? 3 : 4; }

		/** Writes one code point; returns the bytes written. */
		int32 EncodeCodePoint(uint32 CodePoint, char* Dest)
		{
			if (CodePoint < 0x80)
			{
				Dest[0] = static_cast<char>(CodePoint);
				return 1;
			}
			if (CodePoint < 0x800)
			{
				// U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
				Dest[0] = static_cast<char>(0xC0 | (CodePoint >> 6));
				Dest[1] = static_cast<char>(0x80 | (CodePoint & 0x3F));
				return 2;
			}
			if (CodePoint < 0x10000)
			{
				Dest[0] = static_cast<char>(0xE0 | (CodePoint >> 12));
				Dest[1] = static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
				Dest[2] = static_cast<char>(0x80 | (CodePoint & 0x3F));
				return 3;
			}
			Dest[0] = static_cast<char>(0xF0 | (CodePoint >> 18));
			Dest[1] = static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
			Dest[2] = static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Dest[3] = static_cast<char>(0x80 | (CodePoint & 0x3F));
			return 4;
		}

		/**
		 * The code point that starts at Index, advancing Index past it: a surrogate pair is one
		 * code point, an unpaired surrogate is U+FFFD.
		 */
		uint32 NextCodePoint(std::u16string_view Utf16, size_t& Index)
		{
			uint32 CodePoint = Utf16[Index++];
			// The size test comes before the read of the second unit, so a high surrogate at the
			// very end counts as unpaired.
			if (IsHighSurrogate(CodePoint) && Index < Utf16.size() && IsLowSurrogate(Utf16[Index]))
			{
				// The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
				CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (Utf16[Index] - 0xDC00u);
				++Index;
			}
			else if (IsHighSurrogate(CodePoint) || IsLowSurrogate(CodePoint))
			{
				// Only the unpaired unit has been consumed, so the unit after it is decoded on its
				// own by the next call.
				CodePoint = ReplacementCharacter;
			}
			return CodePoint;
		}
	}

	void AppendCodePoint(std::u16string& Out, uint32 CodePoint)
	{
		// Values that UTF-16 cannot represent are replaced here, so the split below stays within
		// the two surrogate ranges.
		if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
		{
			CodePoint = ReplacementCharacter;
		}
		if (CodePoint < 0x10000)
		{
			Out += static_cast<char16_t>(CodePoint);
			return;
		}
		// For U+1F600 the remainder is 0xF600: its top ten bits, 0x3D, give D83D and its low ten
		// bits, 0x200, give DE00.
		CodePoint -= 0x10000;
		Out += static_cast<char16_t>(0xD800 + (CodePoint >> 10));
		Out += static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF));
	}

	int32 Utf8Length(std::u16string_view Utf16)
	{
		int32 Length = 0;
		size_t Index = 0;
		while (Index < Utf16.size())
		{
			if (Utf16[Index] < 0x80)
			{
				++Length;
				++Index;
				continue;
			}
			Length += EncodedLength(NextCodePoint(Utf16, Index));
		}
		return Length;
	}

	// Dest must have room for Utf8Length(Utf16) bytes. No terminator is written; the return value
	// is the byte count.
	int32 ConvertUtf16ToUtf8(std::u16string_view Utf16, char* Dest)
	{
		char* const Start = Dest;
		size_t Index = 0;
		while (Index < Utf16.size())
		{
			if (Utf16[Index] < 0x80)
			{
				*Dest++ = static_cast<char>(Utf16[Index++]);
				continue;
			}
			Dest += EncodeCodePoint(NextCodePoint(Utf16, Index), Dest);
		}
		return static_cast<int32>(Dest - Start);
	}

	void AppendUtf16AsUtf8(std::string& Out, std::u16string_view Utf16)
	{
		const size_t Start = Out.size();
		Out.resize(Start + static_cast<size_t>(Utf8Length(Utf16)));
		ConvertUtf16ToUtf8(Utf16, Out.data() + Start);
	}

	void AppendUtf8AsUtf16(std::u16string& Out, std::string_view Utf8)
	{
		// Most text is ASCII: its leading ASCII run widens in one pass, without a test per character.
		size_t Index = 0;
		// The cast matters where char is signed: bytes from 0x80 up would be negative there and
		// pass as ASCII.
		while (Index < Utf8.size() && static_cast<uint8>(Utf8[Index]) < 0x80)
		{
			++Index;
		}
		const size_t Start = Out.size();
		if (Index == Utf8.size())
		{
			Out.resize(Start + Index);
		}
		else
		{
			// One unit per input byte is an upper bound: four bytes give at most two units, and
			// each U+FFFD uses up at least one byte.
			Out.reserve(Start + Utf8.size());
			Out.resize(Start + Index);
		}
		std::copy(Utf8.begin(), Utf8.begin() + static_cast<std::ptrdiff_t>(Index), Out.begin() + static_cast<std::ptrdiff_t>(Start));
		const size_t Size = Utf8.size();
		while (Index < Size)
		{
			const uint8 Lead = static_cast<uint8>(Utf8[Index]);
			if (Lead < 0x80)
			{
				Out += static_cast<char16_t>(Lead);
				++Index;
				continue;
			}

			// Byte count and the allowed range of the second byte, which rules out
			// overlong forms, surrogates and code points above U+10FFFF.
			int32 Count = 0;
			uint8 SecondMin = 0x80;
			uint8 SecondMax = 0xBF;
			uint32 CodePoint = 0;
			// 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
			if (Lead >= 0xC2 && Lead <= 0xDF)
			{
				Count = 2;
				CodePoint = Lead & 0x1F;
			}
			else if (Lead >= 0xE0 && Lead <= 0xEF)
			{
				Count = 3;
				CodePoint = Lead & 0x0F;
				// E0 80 80 would be an overlong form, and ED A0 80 would decode to the surrogate
				// D800.
				SecondMin = Lead == 0xE0 ? 0xA0 : 0x80;
				SecondMax = Lead == 0xED ? 0x9F : 0xBF;
			}
			else if (Lead >= 0xF0 && Lead <= 0xF4)
			{
				Count = 4;
				CodePoint = Lead & 0x07;
				// F0 needs at least 0x90 to reach U+10000, while F4 90 would already start at
				// 0x110000.
				SecondMin = Lead == 0xF0 ? 0x90 : 0x80;
				SecondMax = Lead == 0xF4 ? 0x8F : 0xBF;
			}
			else
			{
				// A stray continuation byte or an impossible lead byte is replaced alone, so
				// decoding resumes at the very next byte.
				Out += static_cast<char16_t>(ReplacementCharacter);
				++Index;
				continue;
			}

			// A malformed sequence is replaced by one U+FFFD covering its valid prefix.
			int32 Consumed = 1;
			for (; Consumed < Count; ++Consumed)
			{
				if (Index + static_cast<size_t>(Consumed) >= Size)
				{
					break;
				}
				const uint8 Next = static_cast<uint8>(Utf8[Index + static_cast<size_t>(Consumed)]);
				const uint8 Min = Consumed == 1 ? SecondMin : 0x80;
				const uint8 Max = Consumed == 1 ? SecondMax : 0xBF;
				if (Next < Min || Next > Max)
				{
					// The offending byte is not counted, so it is decoded afresh: E2 82 41 gives
					// U+FFFD followed by "A".
					break;
				}
				// E2 82 AC builds up as 0x2, 0x82, 0x20AC.
				CodePoint = (CodePoint << 6) | (Next & 0x3F);
			}
			AppendCodePoint(Out, Consumed == Count ? CodePoint : ReplacementCharacter);
			Index += static_cast<size_t>(Consumed);
		}
	}
}

FTCHARToUTF8::FTCHARToUTF8(const TCHAR* Source)
	: FTCHARToUTF8(Source ? std::u16string_view(Source) : std::u16string_view())
{
}

// Length counts UTF-16 units, so Source needs no terminator; a zero or negative length converts as
// empty text.
FTCHARToUTF8::FTCHARToUTF8(const TCHAR* Source, int32 Length)
	: FTCHARToUTF8(Source && Length > 0 ? std::u16string_view(Source, static_cast<size_t>(Length)) : std::u16string_view())
{
}

FTCHARToUTF8::FTCHARToUTF8(std::u16string_view Source)
{
	KXCore::Utf8::AppendUtf16AsUtf8(Converted, Source);
}

FUTF8ToTCHAR::FUTF8ToTCHAR(const char* Source)
{
	if (Source)
	{
		KXCore::Utf8::AppendUtf8AsUtf16(Converted, Source);
	}
}

FUTF8ToTCHAR::FUTF8ToTCHAR(const char* Source, int32 Length)
{
	if (Source && Length > 0)
	{
		KXCore::Utf8::AppendUtf8AsUtf16(Converted, std::string_view(Source, static_cast<size_t>(Length)));
	}
}
