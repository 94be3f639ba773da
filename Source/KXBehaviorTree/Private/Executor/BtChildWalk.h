// The walk over an occurrence's children that survives a collection run by a child's callback.
#pragma once

#include "BtInstance.h"

// Inline: every check and every pump of a running branch walks its children.
template <typename TVisit>
inline void UBtInstance::ForEachChild(int32 OccurrenceId, TVisit&& Visit)
{
	// The copy holds the same children, so only where they are stored can change.
	const FBtNodeOccurrence* Table = Occurrences.GetData();
	const int32* Children = Table[OccurrenceId].Children.GetData();
	const int32 Count = Table[OccurrenceId].Children.Num();
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Visit(Children[Index]);
		if (KX_UNLIKELY(Occurrences.GetData() != Table))
		{
			Table = Occurrences.GetData();
			Children = Table[OccurrenceId].Children.GetData();
		}
	}
}
