// Provider contexts and access checks; every read, write and clear passes them before it is forwarded or a value is produced, and is traced afterwards.
#include "BtInstance.h"

#include "Executor/BtProviderCallScope.h"
#include "Executor/BtTraceText.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceDetailText.h"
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

const TCHAR* UBtInstance::CheckProviderAccess(const FBtProviderContext& InContext, bool bWrite)
{
	// A context is valid only inside the provider call that issued it, on its own instance.
	if (!IsInGameThread() || !bUpdating || InContext.Instance.Get() != this || InContext.Context != Context || CurrentCall.Occurrence == -1
		|| InContext.Occurrence != CurrentCall.Occurrence || InContext.CallSerial != CurrentCall.Serial)
	{
		return ExpiredContextError;
	}

	// Pure checks, probes, child inputs and provider evaluations never write. A refused write is
	// not counted against the budget.
	if (bWrite && (!CurrentCall.bAllowsWrites || InContext.bReadOnly || ProviderReadDepth > 0))
	{
		return AccessRefusedError;
	}
	// The count stops one past the budget: every later access of the call fails the same way.
	// A resolution counts once however many forwarding hops it takes.
	if (CurrentCall.AccessCount <= MaxProviderAccessesPerCall)
	{
		++CurrentCall.AccessCount;
	}
	if (CurrentCall.AccessCount > MaxProviderAccessesPerCall)
	{
		return AccessRefusedError;
	}

	if (IsOwnerInvalidated())
	{
		return OwnerInvalidatedError;
	}
	return nullptr;
}

const UBtProvider* UBtInstance::ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext, FString& OutText)
{
	if (const TCHAR* const Refusal = CheckProviderAccess(InContext, bWrite))
	{
		// A refused access shows only why it was refused.
		OutText = Refusal;
		return nullptr;
	}
	OutContext = InContext;
	return ForwardProvider(Provider, bWrite, OutContext, nullptr, &OutText);
}

const UBtProvider* UBtInstance::ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext, FBtTraceRoute& OutRoute)
{
	if (const TCHAR* const Refusal = CheckProviderAccess(InContext, bWrite))
	{
		// No hops: the route shows only why it was refused.
		OutRoute = FBtTraceRoute{0, 0, FName(), Refusal};
		return nullptr;
	}
	OutContext = InContext;
	return ForwardProvider(Provider, bWrite, OutContext, &OutRoute, nullptr);
}

const UBtProvider* UBtInstance::ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext)
{
	if (CheckProviderAccess(InContext, bWrite) != nullptr)
	{
		return nullptr;
	}
	OutContext = InContext;
	return ForwardProvider(Provider, bWrite, OutContext, nullptr, nullptr);
}

void UBtInstance::TraceProvider(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value)
{
	if (!IsInGameThread())
	{
		return;
	}
	if (KX_UNLIKELY(IsDebugCapturing()))
	{
		RecordProviderDebugValue(InContext.Occurrence, bWrite, bSucceeded, Description, Value);
	}

	TraceAccessText(InContext.Occurrence, bWrite, bSucceeded, Description.GetView(), Value.GetView());
}

void UBtInstance::TraceProvider(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText)
{
	if (!IsInGameThread())
	{
		return;
	}
	if (KX_UNLIKELY(IsDebugCapturing()))
	{
		// Capture reads every record: the texts are made once, now, for the debug value and the trace.
		TraceProviderAsText(InContext, bWrite, bSucceeded, Route, Value, ValueText);
		TraceEvents.ForgetHops(Route);
		return;
	}
	const bool bOccurrence = IsValidOccurrence(InContext.Occurrence);
	const FBtTraceRecord Record = FBtTraceRecord::Make(bOccurrence ? UncheckedRecord(InContext.Occurrence).Activation : 0, bOccurrence ? InContext.Occurrence : -1,
		bWrite ? EBtTraceKind::ProviderWrite : EBtTraceKind::ProviderRead, bSucceeded ? EBtResult::Success : EBtResult::Failure, EBtExitReason::Succeeded);
	TraceEvents.Append(Record, CurrentCall.Kind, Route, Value, ValueText);
}

void UBtInstance::TraceProviderAsText(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText)
{
	FBtTraceAccessText Text;
	MakeAccessText(FBtTraceAccess(Route, Value, CurrentCall.Kind), ValueText, Text);
	RecordProviderDebugValue(InContext.Occurrence, bWrite, bSucceeded, *Text.Description, *Text.Value);
	Trace(InContext.Occurrence, bWrite ? EBtTraceKind::ProviderWrite : EBtTraceKind::ProviderRead, bSucceeded ? EBtResult::Success : EBtResult::Failure, EBtExitReason::Succeeded,
		Text.Detail->GetView());
}

void UBtInstance::TraceAccessText(int32 OccurrenceId, bool bWrite, bool bSucceeded, FStringView Description, FStringView Value)
{
	const FBtScratchText Detail;
	BtTraceDetailText::AppendAccess(*Detail, CurrentCall.Kind, Description, Value);
	Trace(OccurrenceId, bWrite ? EBtTraceKind::ProviderWrite : EBtTraceKind::ProviderRead, bSucceeded ? EBtResult::Success : EBtResult::Failure, EBtExitReason::Succeeded,
		Detail->GetView());
}
