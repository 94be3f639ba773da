// The executor side of a control's operations on its children, the random stream and resources; each operation checks its caller, thread and child index before it touches the tree.
#include "BtControl.h"

#include "BtDefinition.h"
#include "BtInstance.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"

namespace
{
	const TCHAR* const MisuseError = TEXT("Control operation outside its callback, during a pure read, or in the wrong phase.");
	const TCHAR* const ChildIndexError = TEXT("Control child index is outside this occurrence's children.");
	const TCHAR* const ResetActiveChildError = TEXT("Cannot reset a child while it owns work.");
	const FStringView WaitingForSiblingPrefix = u"Waiting for sibling ownership: ";
}

// The three helpers run on every operation, so they are inline here; their faults stay out of line.

inline UBtInstance* UBtControl::GetExecutingInstance(int32& OutSelf) const
{
	OutSelf = IsInGameThread() ? GetBoundOccurrence() : -1;
	if (OutSelf == -1)
	{
		return nullptr;
	}
	// A bound node's outer is the instance that binds it, and a node keeps its outer alive, so the
	// bound instance resolves exactly when it is not marked as garbage: the same answer as the
	// node's weak reference, without the object-table look-up.
	UBtInstance* const BoundInstance = static_cast<UBtInstance*>(GetOuter());
	if (BoundInstance->IsGarbage())
	{
		OutSelf = -1;
		return nullptr;
	}
	return BoundInstance;
}

inline bool UBtControl::RequireCallback(UBtInstance* BoundInstance, int32 Self, bool bRequireEvaluateChildren, bool bAllowDuringPureRead) const
{
	if (BoundInstance == nullptr)
	{
		return false;
	}
	const bool bOwnCallback = BoundInstance->bUpdating && Self != -1 && BoundInstance->CurrentCall.Occurrence == Self;
	const bool bRightPhase = !bRequireEvaluateChildren || BoundInstance->CurrentCall.Kind == EBtTraceKind::ControlEvaluate;
	const bool bOutsidePureRead = bAllowDuringPureRead || BoundInstance->ProviderReadDepth == 0;
	if (KX_UNLIKELY(!bOwnCallback || !bRightPhase || !bOutsidePureRead))
	{
		if (BoundInstance->bInitialized)
		{
			BoundInstance->Fault(Self, MisuseError);
		}
		return false;
	}
	// A stopping or faulted tree takes no more decisions; that is not misuse.
	return BoundInstance->State == EBtInstanceState::Running && !BoundInstance->bStopPending;
}

inline int32 UBtControl::ResolveChild(UBtInstance* BoundInstance, int32 Self, int32 Child) const
{
	// Without a definition the instance has no occurrences, so no index is valid.
	if (BoundInstance == nullptr || !BoundInstance->IsValidOccurrence(Self))
	{
		return -1;
	}
	const TArray<int32>& Children = BoundInstance->UncheckedOccurrence(Self).Children;
	if (KX_UNLIKELY(!Children.IsValidIndex(Child)))
	{
		BoundInstance->Fault(Self, ChildIndexError);
		return -1;
	}
	return Children.GetData()[Child];
}

EBtResult UBtControl::EvaluateChild(int32 Child, bool bAllowWork)
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	if (!RequireCallback(BoundInstance, Self, true, false))
	{
		return EBtResult::Failure;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	if (ChildOccurrence == -1)
	{
		return EBtResult::Failure;
	}
	UBtInstance& Owner = *BoundInstance;
	if (!bAllowWork || !Owner.bChildWorkAllowed)
	{
		return Owner.Evaluate(ChildOccurrence, false);
	}
	// Both indices were checked by ResolveChild.
	const FBtOccurrenceRuntime& SelfRecord = Owner.UncheckedRecord(Self);
	// The child is entered only when it is inactive; it waits while a sibling is still active.
	if (Owner.UncheckedRecord(ChildOccurrence).Phase == EBtPhase::Inactive && !SelfRecord.Traits.bConcurrentChildren && SelfRecord.ActiveChildren != 0)
	{
		return WaitForActiveSibling(Owner, Self, ChildOccurrence);
	}
	return Owner.Evaluate(ChildOccurrence, true);
}

// Out of line: waiting is rare, and its text work would slow every evaluation of a child.
FORCENOINLINE EBtResult UBtControl::WaitForActiveSibling(UBtInstance& Owner, int32 Self, int32 ChildOccurrence) const
{
	// A non-concurrent control owns work through one child at a time: the first active sibling
	// in declared order is the one waited for.
	for (const int32 Sibling : Owner.UncheckedOccurrence(Self).Children)
	{
		if (Sibling == ChildOccurrence || !UBtInstance::IsActivePhase(Owner.UncheckedRecord(Sibling).Phase))
		{
			continue;
		}
		const EBtTraceKind Kind = Owner.IsProtected(Sibling) ? EBtTraceKind::BlockedByProtection : EBtTraceKind::ControlEvaluate;
		const FBtScratchText Detail;
		Detail->Append(WaitingForSiblingPrefix);
		Detail->Append(Owner.UncheckedOccurrence(Sibling).Path);
		Owner.Trace(ChildOccurrence, Kind, EBtResult::Running, EBtExitReason::Succeeded, Detail->GetView());
		// Waiting costs work like any other decision; running out faults on its own.
		Owner.SpendWork(Self);
		return EBtResult::Running;
	}
	return Owner.Evaluate(ChildOccurrence, true);
}

bool UBtControl::ProbeChild(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	if (!RequireCallback(BoundInstance, Self, false, true))
	{
		return false;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	return ChildOccurrence != -1 && BoundInstance->SpendWork(Self) && BoundInstance->Probe(ChildOccurrence);
}

bool UBtControl::ResetChild(int32 Child)
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	if (!RequireCallback(BoundInstance, Self, true, false))
	{
		return false;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	if (ChildOccurrence == -1 || !BoundInstance->bChildWorkAllowed || !BoundInstance->SpendWork(Self))
	{
		return false;
	}
	if (BoundInstance->IsActive(ChildOccurrence))
	{
		BoundInstance->Fault(Self, ResetActiveChildError);
		return false;
	}
	BoundInstance->ResetBranch(ChildOccurrence);
	return true;
}

bool UBtControl::TryCancelChild(int32 Child)
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	if (!RequireCallback(BoundInstance, Self, true, false))
	{
		return false;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	if (ChildOccurrence == -1 || !BoundInstance->SpendWork(Self))
	{
		return false;
	}
	if (BoundInstance->IsProtected(ChildOccurrence))
	{
		BoundInstance->Trace(ChildOccurrence, EBtTraceKind::BlockedByProtection, EBtResult::Running, EBtExitReason::Succeeded);
		return false;
	}
	// Cleanup is never throttled: the branch is cancelled and pumped as far as it goes now.
	BoundInstance->CancelBranch(ChildOccurrence, EBtExitReason::Cancelled);
	BoundInstance->PumpStops(ChildOccurrence);
	return !BoundInstance->IsActive(ChildOccurrence);
}

double UBtControl::DrawRandom()
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	if (!RequireCallback(BoundInstance, Self, true, false))
	{
		return 0.0;
	}
	// Without work allowance nothing is drawn, so the stream stays where it is.
	if (!BoundInstance->bChildWorkAllowed || !BoundInstance->SpendWork(Self))
	{
		return 0.0;
	}
	return BoundInstance->DrawRandom();
}

bool UBtControl::ClaimResource(FName Resource)
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	// Only the callback rule is checked here; the instance checks that the call comes from Enter.
	return RequireCallback(BoundInstance, Self, false, false) && BoundInstance->ClaimResource(Self, Resource);
}

void UBtControl::TraceDecision(EBtTraceKind Kind, const FString& Detail, EBtResult Result) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	if (RequireCallback(BoundInstance, Self, false, true))
	{
		BoundInstance->Trace(Self, Kind, Result, EBtExitReason::Succeeded, BtTextLimits::Cut(Detail.GetView(), BtTextLimits::DecisionDetail));
	}
}

int32 UBtControl::GetChildCount() const
{
	int32 Self = -1;
	const UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	// Without a definition the instance has no occurrences, so no index is valid.
	return BoundInstance != nullptr && BoundInstance->IsValidOccurrence(Self) ? BoundInstance->UncheckedOccurrence(Self).Children.Num() : 0;
}

const UBtNodeDefinition* UBtControl::GetChildDeclaration(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	return ChildOccurrence != -1 ? BoundInstance->UncheckedOccurrence(ChildOccurrence).Definition : nullptr;
}

FBtProviderContext UBtControl::GetChildInputs(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	if (ChildOccurrence == -1)
	{
		return FBtProviderContext();
	}
	// This control's own context, searched from the child's scope, and never writable.
	FBtProviderContext Inputs = BoundInstance->GetProviderContext(Self);
	if (Inputs.Occurrence == -1)
	{
		return Inputs;
	}
	Inputs.Scope = BoundInstance->UncheckedOccurrence(ChildOccurrence).Scope;
	Inputs.bReadOnly = true;
	return Inputs;
}

EBtPhase UBtControl::GetChildPhase(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	return ChildOccurrence != -1 ? BoundInstance->UncheckedRecord(ChildOccurrence).Phase : EBtPhase::Inactive;
}

EBtResult UBtControl::GetChildResult(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	return ChildOccurrence != -1 ? BoundInstance->UncheckedRecord(ChildOccurrence).Result : EBtResult::Failure;
}

bool UBtControl::IsChildActive(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	return ChildOccurrence != -1 && BoundInstance->IsActive(ChildOccurrence);
}

bool UBtControl::IsChildProtected(int32 Child) const
{
	int32 Self = -1;
	UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Self, Child);
	return ChildOccurrence != -1 && BoundInstance->IsProtected(ChildOccurrence);
}

bool UBtControl::WasCancelled() const
{
	int32 Self = -1;
	const UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	return BoundInstance != nullptr && BoundInstance->IsValidOccurrence(Self) && BoundInstance->UncheckedRecord(Self).bCancelRequested;
}

double UBtControl::GetGameTime() const
{
	int32 Self = -1;
	const UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	return BoundInstance != nullptr ? BoundInstance->GameTime : 0.0;
}

int64 UBtControl::GetTickNumber() const
{
	int32 Self = -1;
	const UBtInstance* const BoundInstance = GetExecutingInstance(Self);
	return BoundInstance != nullptr ? BoundInstance->TickNumber : 0;
}
