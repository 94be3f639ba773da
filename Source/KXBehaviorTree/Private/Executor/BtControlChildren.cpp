// The executor side of a control's operations on its children, the random stream and resources; each operation checks its caller, thread and child index before it touches the tree.
#include "BtControl.h"

#include "BtDefinition.h"
#include "BtInstance.h"
#include "Executor/BtOwnChildCall.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"

namespace
{
	const TCHAR* const MisuseError = TEXT("Control operation outside its callback, during a pure read, or in the wrong phase.");
	const TCHAR* const ChildIndexError = TEXT("Control child index is outside this occurrence's children.");
	const FStringView WaitingForSiblingPrefix = u"Waiting for sibling ownership: ";
}

/** The callback rule an operation requires before it resolves its child. */
enum class EBtControlRule : uint8
{
	/** Queries: any caller; only an unbound control answers neutrally. */
	None,
	/** One of this control's own callbacks, of any kind, also during a pure read. */
	OwnCallback,
	/** One of this control's own callbacks, outside pure reads. */
	OwnCallbackNoPureRead,
	/** This control's own EvaluateChildren, outside pure reads: the operations that change the tree. */
	ChildrenCallbackNoPureRead,
};

// Resolution runs on every operation, so it is forced inline with each operation's rule known;
// the faults it reports stay out of line in Fault.

FORCEINLINE FBtControlCall UBtControl::ResolveCall(EBtControlRule Rule) const
{
	const int32 Self = IsInGameThread() ? GetBoundOccurrence() : -1;
	if (Self == -1)
	{
		return {};
	}
	// A bound node's outer is the instance that binds it, and a node keeps its outer alive, so the
	// bound instance resolves exactly when it is not marked as garbage: the same answer as the
	// node's weak reference, without the object-table look-up.
	UBtInstance* const Owner = static_cast<UBtInstance*>(GetOuter());
	if (Owner->IsGarbage())
	{
		return {};
	}
	const FBtControlCall Call{Owner, Self};
	if (Rule == EBtControlRule::None)
	{
		return Call;
	}
	const bool bOwnCallback = Owner->bUpdating && Owner->CurrentCall.Occurrence == Self;
	const bool bRightPhase = Rule != EBtControlRule::ChildrenCallbackNoPureRead || Owner->CurrentCall.Kind == EBtTraceKind::ControlEvaluate;
	const bool bOutsidePureRead = Rule == EBtControlRule::OwnCallback || Owner->ProviderReadDepth == 0;
	if (KX_UNLIKELY(!bOwnCallback || !bRightPhase || !bOutsidePureRead))
	{
		if (Owner->bInitialized)
		{
			Owner->Fault(Self, MisuseError);
		}
		return {};
	}
	// A stopping or faulted tree takes no more decisions; that is not misuse.
	return Owner->State == EBtInstanceState::Running && !Owner->bStopPending ? Call : FBtControlCall{};
}

FORCEINLINE FBtControlCall UBtControl::ResolveCall(EBtControlRule Rule, int32 Child) const
{
	// The callback rule comes first: a misplaced call faults as misuse whatever its position.
	FBtControlCall Call = ResolveCall(Rule);
	// Without a definition the instance has no occurrences, so no position is valid.
	if (!Call || !Call.Owner->IsValidOccurrence(Call.Self))
	{
		return {};
	}
	const TArray<int32>& Children = Call.Owner->UncheckedOccurrence(Call.Self).Children;
	if (KX_UNLIKELY(!Children.IsValidIndex(Child)))
	{
		Call.Owner->Fault(Call.Self, ChildIndexError);
		return {};
	}
	Call.Child = Children.GetData()[Child];
	return Call;
}

EBtResult UBtControl::EvaluateChild(int32 Child, bool bAllowWork)
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::ChildrenCallbackNoPureRead, Child);
	if (!Call)
	{
		return EBtResult::Failure;
	}
	return EvaluateResolvedChild(Call, bAllowWork);
}

// Out of line: waiting is rare, and its text work would slow every evaluation of a child.
FORCENOINLINE EBtResult UBtControl::WaitForActiveSibling(UBtInstance& Owner, int32 Self, int32 Child) const
{
	// A non-concurrent control owns work through one child at a time: the first active sibling
	// in declared order is the one waited for.
	for (const int32 Sibling : Owner.UncheckedOccurrence(Self).Children)
	{
		if (Sibling == Child || !UBtInstance::IsActivePhase(Owner.UncheckedRecord(Sibling).Phase))
		{
			continue;
		}
		const EBtTraceKind Kind = Owner.IsProtected(Sibling) ? EBtTraceKind::BlockedByProtection : EBtTraceKind::ControlEvaluate;
		const FBtScratchText Detail;
		Detail->Append(WaitingForSiblingPrefix);
		Detail->Append(Owner.UncheckedOccurrence(Sibling).Path);
		Owner.Trace(Child, Kind, EBtResult::Running, EBtExitReason::Succeeded, Detail->GetView());
		// Waiting costs work like any other decision; running out faults on its own.
		Owner.SpendWork(Self);
		return EBtResult::Running;
	}
	return Owner.Evaluate(Child, true);
}

bool UBtControl::ProbeChild(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::OwnCallback, Child);
	return Call && Call.Owner->SpendWork(Call.Self) && Call.Owner->Probe(Call.Child);
}

bool UBtControl::ResetChild(int32 Child)
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::ChildrenCallbackNoPureRead, Child);
	return Call && ResetResolvedChild(Call);
}

bool UBtControl::TryCancelChild(int32 Child)
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::ChildrenCallbackNoPureRead, Child);
	if (!Call || !Call.Owner->SpendWork(Call.Self))
	{
		return false;
	}
	if (Call.Owner->IsProtected(Call.Child))
	{
		Call.Owner->Trace(Call.Child, EBtTraceKind::BlockedByProtection, EBtResult::Running, EBtExitReason::Succeeded);
		return false;
	}
	// Cleanup is never throttled: the branch is cancelled and pumped as far as it goes now.
	Call.Owner->CancelBranch(Call.Child, EBtExitReason::Cancelled);
	Call.Owner->PumpStops(Call.Child);
	return !Call.Owner->IsActive(Call.Child);
}

double UBtControl::DrawRandom()
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::ChildrenCallbackNoPureRead);
	// Without work allowance nothing is drawn, so the stream stays where it is.
	if (!Call || !Call.Owner->bChildWorkAllowed || !Call.Owner->SpendWork(Call.Self))
	{
		return 0.0;
	}
	return Call.Owner->DrawRandom();
}

bool UBtControl::ClaimResource(FName Resource)
{
	// Only the callback rule is checked here; the instance checks that the call comes from Enter.
	const FBtControlCall Call = ResolveCall(EBtControlRule::OwnCallbackNoPureRead);
	return Call && Call.Owner->ClaimResource(Call.Self, Resource);
}

void UBtControl::TraceDecision(EBtTraceKind Kind, const FString& Detail, EBtResult Result) const
{
	if (const FBtControlCall Call = ResolveCall(EBtControlRule::OwnCallback))
	{
		Call.Owner->Trace(Call.Self, Kind, Result, EBtExitReason::Succeeded, BtTextLimits::Cut(Detail.GetView(), BtTextLimits::DecisionDetail));
	}
}

void UBtControl::TraceDecision(EBtTraceKind Kind, const FBtTraceChoice& Detail, EBtResult Result) const
{
	if (const FBtControlCall Call = ResolveCall(EBtControlRule::OwnCallback))
	{
		Call.Owner->TraceTyped(Call.Self, Kind, Result, Detail);
	}
}

void UBtControl::TraceDecision(EBtTraceKind Kind, const FBtTraceNumber& Detail, EBtResult Result) const
{
	if (const FBtControlCall Call = ResolveCall(EBtControlRule::OwnCallback))
	{
		Call.Owner->TraceTyped(Call.Self, Kind, Result, Detail);
	}
}

// Queries check no callback rule; a position outside the children still faults.

int32 UBtControl::GetChildCount() const
{
	// Without a definition the instance has no occurrences, so this control has no children.
	const FBtControlCall Call = ResolveCall(EBtControlRule::None);
	return Call && Call.Owner->IsValidOccurrence(Call.Self) ? Call.Owner->UncheckedOccurrence(Call.Self).Children.Num() : 0;
}

const UBtNodeDefinition* UBtControl::GetChildDeclaration(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None, Child);
	return Call ? Call.Owner->UncheckedOccurrence(Call.Child).Definition : nullptr;
}

FBtProviderContext UBtControl::GetChildInputs(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None, Child);
	if (!Call)
	{
		return FBtProviderContext();
	}
	// This control's own context, searched from the child's scope, and never writable.
	FBtProviderContext Inputs = Call.Owner->GetProviderContext(Call.Self);
	if (Inputs.Occurrence == -1)
	{
		return Inputs;
	}
	Inputs.Scope = Call.Owner->UncheckedOccurrence(Call.Child).Scope;
	Inputs.bReadOnly = true;
	return Inputs;
}

EBtPhase UBtControl::GetChildPhase(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None, Child);
	return Call ? Call.Owner->UncheckedRecord(Call.Child).Phase : EBtPhase::Inactive;
}

EBtResult UBtControl::GetChildResult(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None, Child);
	return Call ? Call.Owner->UncheckedRecord(Call.Child).Result : EBtResult::Failure;
}

bool UBtControl::IsChildActive(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None, Child);
	return Call && Call.Owner->IsActive(Call.Child);
}

bool UBtControl::IsChildProtected(int32 Child) const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None, Child);
	return Call && Call.Owner->IsProtected(Call.Child);
}

bool UBtControl::WasCancelled() const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None);
	return Call && Call.Owner->IsValidOccurrence(Call.Self) && Call.Owner->UncheckedRecord(Call.Self).bCancelRequested;
}

double UBtControl::GetGameTime() const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None);
	return Call ? Call.Owner->GameTime : 0.0;
}

int64 UBtControl::GetTickNumber() const
{
	const FBtControlCall Call = ResolveCall(EBtControlRule::None);
	return Call ? Call.Owner->TickNumber : 0;
}
