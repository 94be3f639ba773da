// Provider contexts and access checks; every read, write and clear passes them before a value is produced, and is traced afterwards.
#include "BtInstance.h"

#include "Executor/BtProviderCallScope.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceKindText.h"
#include "Providers/BtProvider.h"

// An access is traced with the kind of the callback that made it.

namespace
{
	/** Resolutions (reads, writes and clears together) one provider call may make. */
	constexpr int32 MaxProviderAccessesPerCall = 256;

	const TCHAR* const ExpiredContextError = TEXT("Expired or foreign provider context");
	const TCHAR* const AccessRefusedError = TEXT("Write forbidden in a pure check/read, or provider access budget exceeded");
	const TCHAR* const OwnerInvalidatedError = TEXT("Provider owner invalidated");
	const TCHAR* const MissingProviderError = TEXT("Missing provider or forwarding depth exceeded");
	const TCHAR* const CapabilityMismatchError = TEXT(" -> Type or writable capability mismatch");
}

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
	Result.Scope = UncheckedOccurrence(OccurrenceId).Scope;
	Result.CallSerial = CurrentCall.Serial;
	return Result;
}

const UBtProvider* UBtInstance::ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext, FString& OutText)
{
	// A context is valid only inside the provider call that issued it, on its own instance.
	if (!IsInGameThread() || !bUpdating || InContext.Instance.Get() != this || InContext.Context != Context || CurrentCall.Occurrence == -1
		|| InContext.Occurrence != CurrentCall.Occurrence || InContext.CallSerial != CurrentCall.Serial)
	{
		OutText = ExpiredContextError;
		return nullptr;
	}

	// Pure checks, probes, child inputs and provider evaluations never write. A refused write is
	// not counted against the budget.
	if (bWrite && (!CurrentCall.bAllowsWrites || InContext.bReadOnly || ProviderReadDepth > 0))
	{
		OutText = AccessRefusedError;
		return nullptr;
	}
	// The count stops one past the budget: every later access of the call fails the same way.
	if (CurrentCall.AccessCount <= MaxProviderAccessesPerCall)
	{
		++CurrentCall.AccessCount;
	}
	if (CurrentCall.AccessCount > MaxProviderAccessesPerCall)
	{
		OutText = AccessRefusedError;
		return nullptr;
	}

	if (IsOwnerInvalidated())
	{
		OutText = OwnerInvalidatedError;
		return nullptr;
	}

	OutContext = InContext;
	if (!IsValid(Provider))
	{
		OutText += MissingProviderError;
		return nullptr;
	}
	if (bWrite && !Provider->IsWritable())
	{
		OutText += CapabilityMismatchError;
		return nullptr;
	}
	if (Provider->IsParameter())
	{
		// A parameter has no value of its own, and forwarding through its calling frame is not
		// resolved at run time yet, so it finds no value source.
		OutText += MissingProviderError;
		return nullptr;
	}
	Provider->GetClass()->GetFName().AppendString(OutText);
	return Provider;
}

void UBtInstance::TraceProvider(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value)
{
	if (!IsInGameThread())
	{
		return;
	}
	if (KX_UNLIKELY(IsDebugCapturing()))
	{
		RecordProviderAccess(InContext.Occurrence, bWrite, bSucceeded, Description, Value);
	}

	const FBtScratchText Detail;
	BtTraceKindText::Append(*Detail, CurrentCall.Kind);
	*Detail += TEXT(": ");
	Detail->Append(BtTextLimits::Cut(Description.GetView(), BtTextLimits::DecisionDetail));
	*Detail += TEXT(" = ");
	Detail->Append(BtTextLimits::Cut(Value.GetView(), BtTextLimits::ProviderValue));
	Trace(InContext.Occurrence, bWrite ? EBtTraceKind::ProviderWrite : EBtTraceKind::ProviderRead, bSucceeded ? EBtResult::Success : EBtResult::Failure,
		EBtExitReason::Succeeded, Detail->GetView());
}
