// Formats numbers into reused texts, so that value texts and trace details need no fresh string per call.
#pragma once

#include "CoreMinimal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace BtNumberText
{
	/**
	 * Appends Format (printf, one numeric conversion) filled with Value. Numbers are formatted
	 * straight into a reused text, so that building it allocates nothing once the text has its
	 * capacity; the output is the engine's Printf output.
	 */
	template <typename TNumber>
	void Append(FString& Out, const char* Format, TNumber Value)
	{
		// Wide enough for any finite double in %f (at most 309 integer digits).
		char Buffer[400];
		const int Length = std::snprintf(Buffer, sizeof(Buffer), Format, Value);
		const int Written = Length < 0 ? 0 : std::min(Length, static_cast<int>(sizeof(Buffer)) - 1);
		// Widened first and appended at once: one capacity check instead of one per character.
		TCHAR Wide[sizeof(Buffer)];
		for (int Index = 0; Index < Written; ++Index)
		{
			Wide[Index] = static_cast<TCHAR>(Buffer[Index]);
		}
		Out.Append(Wide, Written);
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
