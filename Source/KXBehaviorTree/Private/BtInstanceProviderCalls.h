#pragma once

#include "BtInstance.h"

/**
 * Brackets one node callback as a provider call of the instance: the callback's contexts are
 * valid, and its writes allowed or refused, exactly while the scope lives. Nested scopes save and
 * restore the outer call, so a parent's contexts become valid again when a child's callback ends.
 *
 *   FBtProviderCallScope Call(*this, OccurrenceId, bAllowWrites, EBtTraceKind::Enter);
 */
class FBtProviderCallScope
{
public:
	FBtProviderCallScope(UBtInstance& InInstance, int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind)
		: Instance(InInstance)
	{
		Instance.BeginProviderCall(OccurrenceId, bAllowWrites, Kind);
	}

	~FBtProviderCallScope() { Instance.EndProviderCall(); }

	FBtProviderCallScope(const FBtProviderCallScope&) = delete;
	FBtProviderCallScope& operator=(const FBtProviderCallScope&) = delete;

private:
	UBtInstance& Instance;
};
