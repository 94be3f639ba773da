// Formats numbers into reused texts, so that value texts and trace details need no fresh string per call.
#pragma once

#include "CoreMinimal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace BtNumberText
{
	/** Appends ASCII text, widened to the string's characters in one append. */
	inline void AppendAscii(FString& Out, const char* Text, int32 Length)
	{
		TCHAR Wide[64];
		while (Length > 0)
		{
			const int32 Chunk = std::min<int32>(Length, int32(std::size(Wide)));
			for (int32 Index = 0; Index < Chunk; ++Index)
			{
				Wide[Index] = static_cast<TCHAR>(Text[Index]);
			}
			Out.Append(Wide, Chunk);
			Text += Chunk;
			Length -= Chunk;
		}
	}

	/**
	 * One printf directive of the formats the module uses: literal text, then "%[width][.precision]"
	 * and one of f, g or d, then literal text. Anything else is left to printf.
	 */
	struct FDirective
	{
		/** The literal text before the '%', and where the text after the conversion starts. */
		int32 PrefixLength = 0;
		const char* Suffix = nullptr;
		int32 Width = 0;
		int32 Precision = 6;
		char Conversion = 0;
	};

	inline bool ParseDirective(const char* Format, FDirective& Out)
	{
		const char* Cursor = std::strchr(Format, '%');
		if (Cursor == nullptr)
		{
			return false;
		}
		Out.PrefixLength = int32(Cursor - Format);
		++Cursor;
		while (*Cursor >= '0' && *Cursor <= '9')
		{
			Out.Width = Out.Width * 10 + (*Cursor++ - '0');
		}
		if (*Cursor == '.')
		{
			++Cursor;
			Out.Precision = 0;
			while (*Cursor >= '0' && *Cursor <= '9')
			{
				Out.Precision = Out.Precision * 10 + (*Cursor++ - '0');
			}
		}
		Out.Conversion = *Cursor;
		if (Out.Conversion != 'f' && Out.Conversion != 'g' && Out.Conversion != 'd')
		{
			return false;
		}
		Out.Suffix = Cursor + 1;
		return std::strchr(Out.Suffix, '%') == nullptr && Out.Width < 64 && Out.Precision <= 17;
	}

	/**
	 * Appends Format (printf, one numeric conversion) filled with Value. Numbers are formatted
	 * straight into a reused text, so that building it allocates nothing once the text has its
	 * capacity; the output is the engine's Printf output. The module's own formats go through
	 * std::to_chars, which is defined to print as printf does in the C locale and costs a fraction
	 * of it; any other format is handed to printf.
	 */
	template <typename TNumber>
	void Append(FString& Out, const char* Format, TNumber Value)
	{
		// Wide enough for any finite double in %f (at most 309 integer digits).
		char Buffer[400];
		FDirective Directive;
		const bool bIntegral = std::is_integral_v<TNumber>;
		if (ParseDirective(Format, Directive) && (Directive.Conversion == 'd') == bIntegral)
		{
			std::to_chars_result Converted;
			if constexpr (std::is_integral_v<TNumber>)
			{
				Converted = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
			}
			else
			{
				const std::chars_format Style = Directive.Conversion == 'f' ? std::chars_format::fixed : std::chars_format::general;
				Converted = std::to_chars(Buffer, Buffer + sizeof(Buffer), double(Value), Style, Directive.Precision);
			}
			if (Converted.ec == std::errc())
			{
				AppendAscii(Out, Format, Directive.PrefixLength);
				const int32 Length = int32(Converted.ptr - Buffer);
				static constexpr char Spaces[] = "                                                                ";
				if (Length < Directive.Width)
				{
					AppendAscii(Out, Spaces, Directive.Width - Length);
				}
				AppendAscii(Out, Buffer, Length);
				AppendAscii(Out, Directive.Suffix, int32(std::strlen(Directive.Suffix)));
				return;
			}
		}
		const int Length = std::snprintf(Buffer, sizeof(Buffer), Format, Value);
		AppendAscii(Out, Buffer, Length < 0 ? 0 : std::min(Length, static_cast<int>(sizeof(Buffer)) - 1));
	}

	/** Appends Value in decimal, as "%d" or "%lld" would, without going through printf. */
	inline void AppendInteger(FString& Out, int64 Value)
	{
		// 19 digits and a sign hold any int64.
		TCHAR Digits[20];
		int32 First = int32(std::size(Digits));
		// Counted in the negative range, which also holds the lowest value.
		int64 Rest = Value < 0 ? Value : -Value;
		do
		{
			Digits[--First] = static_cast<TCHAR>(TEXT('0') - Rest % 10);
			Rest /= 10;
		} while (Rest != 0);
		if (Value < 0)
		{
			Digits[--First] = TEXT('-');
		}
		Out.Append(Digits + First, int32(std::size(Digits)) - First);
	}
}
