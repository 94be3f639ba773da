// A control's child evaluation once its call is resolved, and the built-in controls' internal path to it past the checks their callback has passed.
#pragma once

#include "BtControl.h"
#include "BtInstance.h"

/** What a resolved operation acts on; empty (no owner) when it answers its neutral value. */
struct FBtControlCall
{
	UBtInstance* Owner = nullptr; // the executing instance
	int32 Self = -1;              // this control's occurrence
	int32 Child = -1;             // the child's occurrence, when a position was resolved

	explicit operator bool() const { return Owner != nullptr; }
};

// Inline: every child evaluation of every control passes here.
inline EBtResult UBtControl::EvaluateResolvedChild(const FBtControlCall& Call, bool bAllowWork)
{
	UBtInstance& Owner = *Call.Owner;
	if (!bAllowWork || !Owner.bChildWorkAllowed)
	{
		return Owner.Evaluate(Call.Child, false);
	}
	const FBtOccurrenceRuntime& SelfRecord = Owner.UncheckedRecord(Call.Self);
	// The child is entered only when it is inactive; it waits while a sibling is still active.
	if (Owner.UncheckedRecord(Call.Child).Phase == EBtPhase::Inactive && !SelfRecord.Traits.bConcurrentChildren && SelfRecord.ActiveChildren != 0)
	{
		return WaitForActiveSibling(Call);
	}
	return Owner.Evaluate(Call.Child, true);
}

// Inline in the built-in controls' loops, so that their child calls go straight to the evaluation.
inline EBtResult UBtControl::EvaluateOwnChild(int32 Child, bool bAllowWork)
{
	// Inside this control's own EvaluateChildren, while the tree takes decisions, every check of
	// the call rule holds; anywhere else the checked path decides, and faults on misuse.
	const int32 Self = GetBoundOccurrence();
	UBtInstance* const Owner = Self != -1 ? static_cast<UBtInstance*>(GetOuter()) : nullptr;
	const bool bOwnEvaluation = Owner != nullptr && Owner->CurrentCall.Occurrence == Self && Owner->CurrentCall.Kind == EBtTraceKind::ControlEvaluate &&
		Owner->bUpdating && Owner->ProviderReadDepth == 0 && Owner->State == EBtInstanceState::Running && !Owner->bStopPending && !Owner->IsGarbage() &&
		IsInGameThread();
	if (KX_UNLIKELY(!bOwnEvaluation))
	{
		return EvaluateChild(Child, bAllowWork);
	}
	// The built-in callers pass positions among their children.
	const TArray<int32>& Children = Owner->UncheckedOccurrence(Self).Children;
	check(Children.IsValidIndex(Child));
	return EvaluateResolvedChild(FBtControlCall{Owner, Self, Children.GetData()[Child]}, bAllowWork);
}
