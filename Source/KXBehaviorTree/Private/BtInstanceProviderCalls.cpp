#include "BtInstanceProviderCalls.h"

#include "BtDefinition.h"

void UBtInstance::BeginProviderCall(int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind)
{
	if (CurrentCallOccurrence != -1)
	{
		// The interrupted outer call resumes with its own serial and access count.
		ProviderCallStack.Add(FBtProviderCallFrame{CurrentCallOccurrence, CurrentCallSerial, ProviderAccessCount, bCallAllowsWrites, CurrentCallKind});
	}
	++CallSerialCounter;
	CurrentCallOccurrence = OccurrenceId;
	CurrentCallSerial = CallSerialCounter;
	bCallAllowsWrites = bAllowWrites;
	ProviderAccessCount = 0;
	CurrentCallKind = Kind;
}

void UBtInstance::EndProviderCall()
{
	if (ProviderCallStack.IsEmpty())
	{
		// The kind keeps its value: it still names the last callback in later traces.
		CurrentCallOccurrence = -1;
		CurrentCallSerial = 0;
		ProviderAccessCount = 0;
		bCallAllowsWrites = false;
		return;
	}
	const FBtProviderCallFrame Outer = ProviderCallStack.Pop();
	CurrentCallOccurrence = Outer.Occurrence;
	CurrentCallSerial = Outer.Serial;
	ProviderAccessCount = Outer.AccessCount;
	bCallAllowsWrites = Outer.bAllowsWrites;
	CurrentCallKind = Outer.Kind;
}

FBtProviderContext UBtInstance::GetProviderContext(int32 OccurrenceId) const
{
	// A node gets a usable context only while one of its own callbacks runs.
	if (!IsInGameThread() || !bUpdating || OccurrenceId != CurrentCallOccurrence || OccurrenceId < 0 || OccurrenceId >= Nodes.Num())
	{
		return FBtProviderContext();
	}
	FBtProviderContext Result;
	Result.Context = Context;
	Result.Instance = this;
	Result.Occurrence = OccurrenceId;
	Result.Scope = Definition->GetOccurrences()[OccurrenceId].Scope;
	Result.CallSerial = CurrentCallSerial;
	return Result;
}
