// A control's child evaluation once its call is resolved, and the built-in controls' internal path to their children past the checks their callback has passed.
#pragma once

#include "BtControl.h"
#include "BtInstance.h"
#include "Executor/BtEntryCheck.h"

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
		return WaitForActiveSibling(Owner, Call.Self, Call.Child);
	}
	return Owner.Evaluate(Call.Child, true);
}

namespace BtControlMessages
{
	inline constexpr const TCHAR* ResetActiveChildError = TEXT("Cannot reset a child while it owns work.");
}

// Inline: every reset of a child passes here.
inline bool UBtControl::ResetResolvedChild(const FBtControlCall& Call)
{
	UBtInstance& Owner = *Call.Owner;
	if (!Owner.bChildWorkAllowed || !Owner.SpendWork(Call.Self))
	{
		return false;
	}
	// A resolved child is an index of the compiled table.
	if (UBtInstance::IsActivePhase(Owner.UncheckedRecord(Call.Child).Phase))
	{
		Owner.Fault(Call.Self, BtControlMessages::ResetActiveChildError);
		return false;
	}
	Owner.ResetBranch(Call.Child);
	return true;
}

/**
 * A built-in control's own child operations from inside its EvaluateChildren, by position among
 * its children. The callback rule is checked once, when the calls are made for the callback:
 * what it asks of the running call (this control's EvaluateChildren, outside pure reads, inside
 * the tick, on the game thread) holds until the callback returns, because every callback a child
 * runs restores the call and read state it found. What a child's callback can change (a stop, a
 * fault, the instance marked as garbage) is checked at every operation. Where any of it does not
 * hold, the operation takes the checked path of the control's own operation, which faults on
 * misuse, so every operation spends, records and faults as that one would.
 *
 *   FBtOwnChildCalls Children(*this);
 *   const EBtResult Result = Children.Evaluate(Current, bAllowWork);
 */
class FBtOwnChildCalls
{
public:
	// Inline: built once per EvaluateChildren of a built-in control.
	explicit FBtOwnChildCalls(UBtControl& InControl) : Control(InControl)
	{
		const int32 Self = Control.GetBoundOccurrence();
		UBtInstance* const Instance = Self != -1 ? static_cast<UBtInstance*>(Control.GetOuter()) : nullptr;
		const bool bOwnEvaluation = Instance != nullptr && Instance->CurrentCall.Occurrence == Self && Instance->CurrentCall.Kind == EBtTraceKind::ControlEvaluate &&
			Instance->bUpdating && Instance->ProviderReadDepth == 0 && IsInGameThread();
		if (KX_LIKELY(bOwnEvaluation))
		{
			Owner = Instance;
			SelfId = Self;
			// A collection that moves the table faults the instance, and a faulted instance takes
			// the checked path, so the children stay where they are while the fast path is taken.
			const TArray<int32>& ChildList = Instance->UncheckedOccurrence(Self).Children;
			Children = ChildList.GetData();
			NumChildren = ChildList.Num();
		}
	}

	/** The control's EvaluateChild. */
	EBtResult Evaluate(int32 Child, bool bAllowWork)
	{
		if (KX_UNLIKELY(!IsDeciding()))
		{
			return Control.EvaluateChild(Child, bAllowWork);
		}
		return Control.EvaluateResolvedChild(Resolve(Child), bAllowWork);
	}

	/** The control's ResetChild. */
	bool Reset(int32 Child)
	{
		if (KX_UNLIKELY(!IsDeciding()))
		{
			return Control.ResetChild(Child);
		}
		const FBtControlCall Call = Resolve(Child);
		return Control.ResetResolvedChild(Call);
	}

	/** The control's ProbeChild. */
	bool Probe(int32 Child)
	{
		if (KX_UNLIKELY(!IsDeciding()))
		{
			return Control.ProbeChild(Child);
		}
		return Owner->SpendWork(SelfId) && Owner->Probe(Children[Child]);
	}

	/** The control's GetChildPhase. */
	EBtPhase Phase(int32 Child) const
	{
		if (KX_UNLIKELY(!IsDeciding()))
		{
			return Control.GetChildPhase(Child);
		}
		check(IsChild(Child));
		return Owner->UncheckedRecord(Children[Child]).Phase;
	}

	/** The control's GetChildResult. */
	EBtResult Result(int32 Child) const
	{
		if (KX_UNLIKELY(!IsDeciding()))
		{
			return Control.GetChildResult(Child);
		}
		check(IsChild(Child));
		return Owner->UncheckedRecord(Children[Child]).Result;
	}

	/** The control's IsChildProtected. */
	bool IsProtected(int32 Child) const
	{
		if (KX_UNLIKELY(!IsDeciding()))
		{
			return Control.IsChildProtected(Child);
		}
		check(IsChild(Child));
		return Owner->IsProtected(Children[Child]);
	}

	/** The control's GetChildCount. */
	int32 Num() const { return KX_LIKELY(IsBound()) ? NumChildren : Control.GetChildCount(); }

private:
	/** The instance still resolves: what every query asks. */
	bool IsBound() const { return Owner != nullptr && !Owner->IsGarbage(); }
	/**
	 * The tree still takes decisions: what every tree-changing operation asks besides. A faulted
	 * tree may have moved its table, so only a deciding one reads the children kept here.
	 */
	bool IsDeciding() const { return IsBound() && Owner->State == EBtInstanceState::Running && !Owner->bStopPending; }
	/** One compare: a negative position reads as a large one. */
	bool IsChild(int32 Child) const { return static_cast<uint32>(Child) < static_cast<uint32>(NumChildren); }
	FBtControlCall Resolve(int32 Child) const
	{
		// The built-in callers pass positions among their children.
		check(IsChild(Child));
		return FBtControlCall{Owner, SelfId, Children[Child]};
	}

	UBtControl& Control;
	/** Null when the callback rule does not hold: every operation then takes the checked path. */
	UBtInstance* Owner = nullptr;
	int32 SelfId = -1;
	const int32* Children = nullptr;
	int32 NumChildren = 0;
};
