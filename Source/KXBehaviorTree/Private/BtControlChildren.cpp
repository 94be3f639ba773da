/*
 * Lets a control run, probe, reset, cancel and inspect its children by turning a child position
 * into an occurrence id and acting on the bound instance's records. An operation that acts on a
 * child first finds the instance, then checks that the call comes from this control's own
 * callback, then resolves the child; the plain queries leave out the middle check. Evaluating,
 * resetting and cancelling need the evaluate phase and no pure read in progress, while probing and
 * tracing have neither limit. Misuse and bad child positions fault the tree, and the caller still
 * gets a plain refusal value.
 */
#include "BtControl.h"

#include "BtDefinition.h"
#include "BtInstance.h"

namespace
{
	const TCHAR* const MisuseError = TEXT("Control operation outside its callback, during a pure read, or in the wrong phase.");
	const TCHAR* const ChildIndexError = TEXT("Control child index is outside this occurrence's children.");
	const TCHAR* const ResetActiveChildError = TEXT("Cannot reset a child while it owns work.");
	const FStringView WaitingForSiblingPrefix = u"Waiting for sibling ownership: ";

	/** A decision text is cut here; the trace recorder keeps even less. */
	constexpr size_t MaxDecisionDetail = 4096;
}

// Null off the game thread; the operations below turn that into their refusal value, such as
// Failure, false, 0 or Inactive.
UBtInstance* UBtControl::GetExecutingInstance() const
{
	return IsInGameThread() ? GetBoundInstance().Get() : nullptr;
}

// Keeps misuse apart from a tree that is merely ending: a call from the wrong place faults, while
// a well-placed call on a stopping tree is refused without a fault.
bool UBtControl::RequireCallback(UBtInstance* BoundInstance, bool bRequireEvaluateChildren, bool bAllowDuringPureRead) const
{
	if (BoundInstance == nullptr)
	{
		return false;
	}
	const int32 Self = GetOccurrenceId();
	// Being inside some update is not enough: if occurrence 3 is the current call, an operation by
	// occurrence 2 fails here. The -1 test keeps an unbound node from matching by its cleared id.
	const bool bOwnCallback = BoundInstance->bUpdating && Self != -1 && BoundInstance->CurrentCallOccurrence == Self;
	const bool bRightPhase = !bRequireEvaluateChildren || BoundInstance->CurrentCallKind == EBtTraceKind::ControlEvaluate;
	const bool bOutsidePureRead = bAllowDuringPureRead || BoundInstance->ProviderReadDepth == 0;
	if (!bOwnCallback || !bRightPhase || !bOutsidePureRead)
	{
		// Node initialization runs before bInitialized is set, so misuse from there is refused
		// without faulting an instance that is still being built.
		if (BoundInstance->bInitialized)
		{
			BoundInstance->Fault(Self, MisuseError);
		}
		return false;
	}
	// A stopping or faulted tree takes no more decisions; that is not misuse.
	return BoundInstance->State == EBtInstanceState::Running && !BoundInstance->bStopPending;
}

// Maps a position among this control's children to an id in the flat table. With children {4, 7},
// position 1 gives 7, while position 2 faults the tree and gives -1.
int32 UBtControl::ResolveChild(UBtInstance* BoundInstance, int32 Child) const
{
	if (BoundInstance == nullptr || BoundInstance->Definition == nullptr)
	{
		return -1;
	}
	const int32 Self = GetOccurrenceId();
	const TArray<FBtNodeOccurrence>& Occurrences = BoundInstance->Definition->GetOccurrences();
	if (!Occurrences.IsValidIndex(Self) || !BoundInstance->IsValidOccurrence(Self))
	{
		return -1;
	}
	const TArray<int32>& Children = Occurrences[Self].Children;
	if (!Children.IsValidIndex(Child))
	{
		// The queries come through here too, so merely asking about a position at or beyond
		// GetChildCount ends the tree.
		BoundInstance->Fault(Self, ChildIndexError);
		return -1;
	}
	return Children[Child];
}

EBtResult UBtControl::EvaluateChild(int32 Child, bool bAllowWork)
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	if (!RequireCallback(BoundInstance, true, false))
	{
		return EBtResult::Failure;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	if (ChildOccurrence == -1)
	{
		return EBtResult::Failure;
	}
	UBtInstance& Owner = *BoundInstance;
	// Work needs the consent of both the caller and the instance. Without it the sibling rule is
	// skipped, since the child is evaluated with work turned off.
	if (!bAllowWork || !Owner.bChildWorkAllowed)
	{
		return Owner.Evaluate(ChildOccurrence, false);
	}
	const int32 Self = GetOccurrenceId();
	// A child in any phase but Inactive is not being entered now, so its siblings cannot hold it
	// back.
	if (Owner.Runtime[ChildOccurrence].Phase != EBtPhase::Inactive || Owner.ControlDefaults[Self]->bConcurrentChildren)
	{
		return Owner.Evaluate(ChildOccurrence, true);
	}

	// Entering this child: a non-concurrent control owns work through one child at a time.
	const TArray<FBtNodeOccurrence>& Occurrences = Owner.Definition->GetOccurrences();
	// The first active sibling ends the search. With children {4, 7} and 4 still active,
	// evaluating 7 leaves 7 unentered and answers Running, so the control has to ask again later.
	for (const int32 Sibling : Occurrences[Self].Children)
	{
		if (Sibling == ChildOccurrence || !Owner.IsActive(Sibling))
		{
			continue;
		}
		const EBtTraceKind Kind = Owner.IsProtected(Sibling) ? EBtTraceKind::BlockedByProtection : EBtTraceKind::ControlEvaluate;
		// The text is built in a buffer shared across the instance, so leftovers from an earlier
		// message must be cleared first.
		Owner.TraceDetailBuffer.Reset();
		Owner.TraceDetailBuffer.Append(WaitingForSiblingPrefix);
		Owner.TraceDetailBuffer.Append(Occurrences[Sibling].Path);
		Owner.Trace(ChildOccurrence, Kind, EBtResult::Running, EBtExitReason::Succeeded, Owner.TraceDetailBuffer.GetView());
		// Waiting costs work like any other decision; running out faults on its own.
		Owner.SpendWork(Self);
		return EBtResult::Running;
	}
	return Owner.Evaluate(ChildOccurrence, true);
}

bool UBtControl::ProbeChild(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	if (!RequireCallback(BoundInstance, false, true))
	{
		return false;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	// The order matters: an unresolved child costs no work, and a spent budget prevents the probe.
	return ChildOccurrence != -1 && BoundInstance->SpendWork(GetOccurrenceId()) && BoundInstance->Probe(ChildOccurrence);
}

bool UBtControl::ResetChild(int32 Child)
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	if (!RequireCallback(BoundInstance, true, false))
	{
		return false;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	// Tested before the active check, so resetting an active child while work is disallowed
	// returns false without a fault.
	if (ChildOccurrence == -1 || !BoundInstance->bChildWorkAllowed || !BoundInstance->SpendWork(GetOccurrenceId()))
	{
		return false;
	}
	if (BoundInstance->IsActive(ChildOccurrence))
	{
		BoundInstance->Fault(GetOccurrenceId(), ResetActiveChildError);
		return false;
	}
	BoundInstance->ResetBranch(ChildOccurrence);
	return true;
}

// True means the child owns no work on return. False covers a refusal, a protected child and a
// branch still cleaning up, so a caller may need to try again in a later evaluation.
bool UBtControl::TryCancelChild(int32 Child)
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	if (!RequireCallback(BoundInstance, true, false))
	{
		return false;
	}
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	if (ChildOccurrence == -1 || !BoundInstance->SpendWork(GetOccurrenceId()))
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
	// Pumping before the final check lets a branch whose cleanup ends at once be reported as
	// finished by this same call.
	BoundInstance->PumpStops(ChildOccurrence);
	return !BoundInstance->IsActive(ChildOccurrence);
}

void UBtControl::TraceDecision(EBtTraceKind Kind, const FString& Detail, EBtResult Result) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	if (RequireCallback(BoundInstance, false, true))
	{
		// The cut is a view, so no second string is made; a text shorter than the limit passes
		// whole.
		BoundInstance->Trace(GetOccurrenceId(), Kind, Result, EBtExitReason::Succeeded, Detail.GetView().substr(0, MaxDecisionDetail));
	}
}

int32 UBtControl::GetChildCount() const
{
	const UBtInstance* const BoundInstance = GetExecutingInstance();
	if (BoundInstance == nullptr || BoundInstance->Definition == nullptr)
	{
		return 0;
	}
	const TArray<FBtNodeOccurrence>& Occurrences = BoundInstance->Definition->GetOccurrences();
	const int32 Self = GetOccurrenceId();
	return Occurrences.IsValidIndex(Self) ? Occurrences[Self].Children.Num() : 0;
}

const UBtNodeDefinition* UBtControl::GetChildDeclaration(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	// An id other than -1 also proves that the instance and its definition are not null, which
	// makes this access possible.
	return ChildOccurrence != -1 ? BoundInstance->Definition->GetOccurrences()[ChildOccurrence].Definition : nullptr;
}

FBtProviderContext UBtControl::GetChildInputs(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	if (ChildOccurrence == -1)
	{
		return FBtProviderContext();
	}
	// This control's own context, searched from the child's scope, and never writable.
	FBtProviderContext Inputs = BoundInstance->GetProviderContext(GetOccurrenceId());
	// A context without an occurrence is handed back as it is, with no child scope put on it.
	if (Inputs.Occurrence == -1)
	{
		return Inputs;
	}
	// Only the scope comes from the child; the occurrence in the context remains this control's.
	Inputs.Scope = BoundInstance->Definition->GetOccurrences()[ChildOccurrence].Scope;
	Inputs.bReadOnly = true;
	return Inputs;
}

EBtPhase UBtControl::GetChildPhase(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	return ChildOccurrence != -1 ? BoundInstance->Runtime[ChildOccurrence].Phase : EBtPhase::Inactive;
}

// Failure is also the answer for an unresolved child, so it does not prove that the child ran.
EBtResult UBtControl::GetChildResult(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	return ChildOccurrence != -1 ? BoundInstance->Runtime[ChildOccurrence].Result : EBtResult::Failure;
}

bool UBtControl::IsChildActive(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	return ChildOccurrence != -1 && BoundInstance->IsActive(ChildOccurrence);
}

bool UBtControl::IsChildProtected(int32 Child) const
{
	UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 ChildOccurrence = ResolveChild(BoundInstance, Child);
	return ChildOccurrence != -1 && BoundInstance->IsProtected(ChildOccurrence);
}

bool UBtControl::WasCancelled() const
{
	const UBtInstance* const BoundInstance = GetExecutingInstance();
	const int32 Self = GetOccurrenceId();
	// Reads this control's own record, not a child's, and needs no particular callback.
	return BoundInstance != nullptr && BoundInstance->IsValidOccurrence(Self) && BoundInstance->Runtime[Self].bCancelRequested;
}

double UBtControl::GetGameTime() const
{
	const UBtInstance* const BoundInstance = GetExecutingInstance();
	return BoundInstance != nullptr ? BoundInstance->GameTime : 0.0;
}

int64 UBtControl::GetTickNumber() const
{
	const UBtInstance* const BoundInstance = GetExecutingInstance();
	return BoundInstance != nullptr ? BoundInstance->TickNumber : 0;
}
