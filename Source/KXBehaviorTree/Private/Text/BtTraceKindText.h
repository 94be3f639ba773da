// The texts that name trace kinds ("EBtTraceKind::Enter"), made once and appended without allocating.
#pragma once

#include "BtTypes.h"
#include "CoreMinimal.h"

namespace BtTraceKindText
{
	/** Appends the kind's enumerator name as the engine's enum reflection prints it. */
	inline void Append(FString& Out, EBtTraceKind Kind)
	{
		static const TArray<FString> KindTexts = []
		{
			TArray<FString> Texts;
			for (int32 Value = 0; Value < TEnumNames<EBtTraceKind>::Count; ++Value)
			{
				Texts.Add(UEnum::GetValueAsString(static_cast<EBtTraceKind>(Value)));
			}
			return Texts;
		}();
		const int32 Index = static_cast<int32>(Kind);
		if (KindTexts.IsValidIndex(Index))
		{
			Out += KindTexts[Index];
		}
		else
		{
			Out += UEnum::GetValueAsString(Kind);
		}
	}
}
