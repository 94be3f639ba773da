// Number texts: the module's own formatter prints exactly what printf prints.
#include "Text/BtNumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
	template <typename TNumber>
	FString FormatWithPrintf(const char* Format, TNumber Value)
	{
		// The buffer must hold the longest output: -DBL_MAX under "%f" takes 317 characters (sign,
		// 309 digits, point, 6 decimals). snprintf would cut a longer text short, and the expected
		// string would then be wrong.
		char Buffer[512];
		std::snprintf(Buffer, sizeof(Buffer), Format, Value);
		return FString(Buffer);
	}

	template <typename TNumber>
	FString FormatWithNumberText(const char* Format, TNumber Value)
	{
		// The text starts non-empty, so the comparison also proves that Append adds to what is
		// there instead of replacing it.
		FString Out(TEXT("<"));
		BtNumberText::Append(Out, Format, Value);
		return Out;
	}
}

TEST(NumberText, EveryFormatOfTheModulePrintsAsPrintfDoes)
{
	const char* const Formats[] = {"%f", "%3.3f", "%.9g", "draw=%.9g", " total=%.9g", "next work at %.9g", "%-8.2f|", "%+f"};
	// Edge cases include signed zero, both ends of the double range, a denormal, and infinities
	// and NaNs of either sign.
	const double Values[] = {0.0, -0.0, 1.0, -1.5, 0.1, 2.0 / 3.0, 1e-7, 123456789.125, 1e300, -DBL_MAX, DBL_MIN, 5e-324,
		0.25703275203704834, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
		std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
	for (const char* Format : Formats)
	{
		for (const double Value : Values)
		{
			EXPECT_EQ(FormatWithNumberText(Format, Value), FString(TEXT("<")) + FormatWithPrintf(Format, Value)) << Format << " " << Value;
		}
	}
	for (const int32 Value : {0, 7, -42, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()})
	{
		EXPECT_EQ(FormatWithNumberText("%d", Value), FString(TEXT("<")) + FormatWithPrintf("%d", Value)) << Value;
	}
}
