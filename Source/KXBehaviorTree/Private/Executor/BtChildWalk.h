// The walks over an occurrence's children: all of them, surviving a collection run by a child's callback, or only those that may be active.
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

// Inline: every check, pump, cancellation and clock advance of a running branch walks its children.
template <typename TVisit>
inline void UBtInstance::ForEachActiveChild(int32 OccurrenceId, TVisit&& Visit)
{
	// Only walks that enter nothing use this, so no child becomes active on the way, and the
	// count bounds the visits.
	int32 ActiveLeft = UncheckedRecord(OccurrenceId).ActiveChildren;
	if (ActiveLeft == 0)
	{
		return;
	}
	// A child that runs one at a time is entered only while none of its siblings is active, and
	// counted once its Enter has answered, so a count of one is the child counted last.
	if (ActiveLeft == 1 && !UncheckedRecord(OccurrenceId).Traits.bConcurrentChildren)
	{
		Visit(int32(LastCountedChildren.GetData()[OccurrenceId]));
		return;
	}
	ForEachChild(OccurrenceId, [this, &ActiveLeft, &Visit](int32 Child) {
		if (ActiveLeft > 0 && IsActivePhase(UncheckedRecord(Child).Phase))
		{
			--ActiveLeft;
			Visit(Child);
		}
	});
}
