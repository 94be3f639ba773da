// The texts of the typed trace details; the one place each of them is spelled.
#include "Text/BtTraceDetailText.h"

#include "Text/BtNumberText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceKindText.h"

namespace BtTraceDetailText
{
	void AppendChoice(FString& Out, const FBtTraceChoice& Choice)
	{
		BtNumberText::Append(Out, "draw=%.9g", Choice.Draw);
		BtNumberText::Append(Out, " total=%.9g", Choice.Total);
		BtNumberText::Append(Out, " weight=%.9g", Choice.Weight);
		Out += TEXT(" child=");
		BtNumberText::AppendInteger(Out, Choice.Child);
		Out.AppendChar(TEXT(':'));
		// A choice without a label ends at the colon, as in "draw=0.5 total=2 weight=1 child=0:".
		if (Choice.bLabeled)
		{
			Choice.Label.AppendString(Out);
		}
	}

	void AppendNumber(FString& Out, const FBtTraceNumber& Number)
	{
		// The format travels with the number, so it must consume exactly the one value passed
		// here.
		BtNumberText::Append(Out, Number.Format, Number.Value);
	}

	void AppendValue(FString& Out, const FBtTraceValue& Value, FStringView Text)
	{
		// Text is read only for the Text form; without a default case, a form outside the
		// enumerators appends nothing.
		switch (Value.Form)
		{
		case EBtTraceValueForm::Literal:
			Out += Value.Literal;
			break;
		case EBtTraceValueForm::Text:
			Out.Append(Text);
			break;
		case EBtTraceValueForm::Bool:
			// Any nonzero number reads as true, not just 1.
			Out += Value.Numbers[0] != 0.0 ? TEXT("true") : TEXT("false");
			break;
		case EBtTraceValueForm::Integer:
			// The cast drops a fraction toward zero: 2.9 prints as 2.
			BtNumberText::AppendInteger(Out, int64(Value.Numbers[0]));
			break;
		case EBtTraceValueForm::Float:
			BtNumberText::Append(Out, "%f", Value.Numbers[0]);
			break;
		case EBtTraceValueForm::Vector:
			Out += TEXT("X=");
			// Three decimals already exceed the minimum width of 3, so nothing is padded: 1.5
			// gives "1.500".
			BtNumberText::Append(Out, "%3.3f", Value.Numbers[0]);
			Out += TEXT(" Y=");
			BtNumberText::Append(Out, "%3.3f", Value.Numbers[1]);
			Out += TEXT(" Z=");
			BtNumberText::Append(Out, "%3.3f", Value.Numbers[2]);
			break;
		case EBtTraceValueForm::Name:
			Value.Name.AppendString(Out);
			break;
		}
	}

	void AppendAccess(FString& Out, EBtTraceKind CallKind, FStringView Description, FStringView Value)
	{
		BtTraceKindText::Append(Out, CallKind);
		Out += TEXT(": ");
		// Each part is cut on its own, so a long description cannot crowd out the value.
		Out.Append(BtTextLimits::Cut(Description, BtTextLimits::DecisionDetail));
		Out += TEXT(" = ");
		Out.Append(BtTextLimits::Cut(Value, BtTextLimits::ProviderValue));
	}
}
