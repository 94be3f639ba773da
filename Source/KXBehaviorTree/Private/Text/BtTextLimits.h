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
	/** A snapshot's names and error; a debug node's label, path, class path, source file and resource. */
	inline constexpr int32 DebugText = 1024;
	/** A debug node's protection reason. */
	inline constexpr int32 DebugProtectionReason = 512;
	/** A debug node's binding lines. */
	inline constexpr int32 DebugBindings = 2048;
	/** The name of a debug value, and its text. */
	inline constexpr int32 DebugValueName = 128;
	inline constexpr int32 DebugValueText = 512;

	/** The first Limit characters of Text (all of it when shorter). */
	inline FStringView Cut(FStringView Text, int32 Limit)
	{
		return Text.substr(0, size_t(Limit));
	}
}
