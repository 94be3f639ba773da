// The texts of the typed trace details (a random choice, a provider value, a forwarding hop, a provider access), made when the trace is read.
#pragma once

#include "BtInstanceState.h"
#include "CoreMinimal.h"
#include "Text/BtNumberText.h"

namespace BtTraceDetailText
{
	/** "draw=%.9g total=%.9g weight=%.9g child=%d:%s" of the choice. */
	void AppendChoice(FString& Out, const FBtTraceChoice& Choice);
	/** The number in its format. */
	void AppendNumber(FString& Out, const FBtTraceNumber& Number);
	/** One hop of a route, "%s[%d:%lld].%s -> " of path, frame, activation and parameter. Inline: a route text is built hop by hop. */
	inline void AppendHop(FString& Out, const FString& FramePath, const FBtTraceHop& Hop)
	{
		Out += FramePath;
		Out.AppendChar(TEXT('['));
		BtNumberText::AppendInteger(Out, Hop.Frame);
		Out.AppendChar(TEXT(':'));
		BtNumberText::AppendInteger(Out, Hop.Activation);
		Out += TEXT("].");
		Hop.Parameter.AppendString(Out);
		Out += TEXT(" -> ");
	}
	/** The value's text; Text is the stored text of a Text value. */
	void AppendValue(FString& Out, const FBtTraceValue& Value, FStringView Text);
	/** "<call kind>: " + the first 4096 characters of Description + " = " + the first 512 of Value. */
	void AppendAccess(FString& Out, EBtTraceKind CallKind, FStringView Description, FStringView Value);
}
