#include "BtInstanceProviderCalls.h"

FBtProviderContext UBtInstance::GetProviderContext(int32 OccurrenceId) const
{
	// A node gets a usable context only while one of its own callbacks runs.
	if (!IsInGameThread() || !bUpdating || OccurrenceId != CurrentCall.Occurrence || OccurrenceId < 0 || OccurrenceId >= Nodes.Num())
	{
		return FBtProviderContext();
	}
	FBtProviderContext Result;
	Result.Context = Context;
	Result.Instance = this;
	Result.Occurrence = OccurrenceId;
	Result.Scope = GetOccurrence(OccurrenceId).Scope;
	Result.CallSerial = CurrentCall.Serial;
	return Result;
}
