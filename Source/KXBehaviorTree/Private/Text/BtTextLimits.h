// The text limits of traces and diagnostics; every text is cut to them in one way.
#pragma once

#include "Containers/StringView.h"

/** The text limits of traces and diagnostics, and the one way texts are cut to them. */
namespace BtTextLimits
{
	/** A trace record's detail. */
	inline constexpr int32 TraceDetail = 512;
	/** A control's decision text, and a provider access description. */
	inline constexpr int32 DecisionDetail = 4096;
	/** The value text of a provider access. */
	inline constexpr int32 ProviderValue = 512;

	/** The first Limit characters of Text (all of it when shorter). */
	inline FStringView Cut(FStringView Text, int32 Limit)
	{
		return Text.substr(0, size_t(Limit));
	}
}
