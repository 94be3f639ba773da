// Cancellation, stop pumping and branch resets; cleanup is never limited by the work budget: nothing here spends work.
#include "BtInstance.h"

#include "BtDefinition.h"
#include "Executor/BtChildWalk.h"
#include "Executor/BtOccurrenceExit.h"
#include "Executor/BtProviderCallScope.h"
#include "BtRuntimeNode.h"

#include <cmath>

namespace
{
	const TCHAR* const CancellationTimedOutError = TEXT("Cancellation timed out; owned work remains retained pending acknowledgement.");
}

void UBtInstance::FinishByStatus(int32 OccurrenceId, EBtResult Status)
{
	Finish(OccurrenceId, Status);
}

void UBtInstance::CancelBranch(int32 OccurrenceId, EBtExitReason Reason)
{
	FBtOccurrenceRuntime& Record = CheckedRecord(OccurrenceId);
	// Below an inactive occurrence everything is inactive too.
	if (!IsActivePhase(Record.Phase))
	{
		return;
	}
	if (Record.Phase == EBtPhase::Running)
	{
		BeginStopping(Record);
		// A completion already queued for this activation is refused when it is delivered.
		Record.bCallbackQueued = false;
	}
	// An occurrence that had finished on its own becomes a cancelled one: it gets Cancel and
	// exits with Failure and the new reason.
	Record.bCancelRequested = true;
	Record.Result = EBtResult::Failure;
	Record.ExitReason = Reason;
	ForEachActiveChild(OccurrenceId, [this, Reason](int32 Child) { CancelBranch(Child, Reason); });
}

// Inline: pumping is its only caller, once per stopping occurrence.

inline void UBtInstance::DeliverCancel(int32 OccurrenceId, FBtOccurrenceRuntime& Record)
{
	Record.bCancelDelivered = true;
	const EBtExitReason Reason = Record.ExitReason;
	Trace(Record, OccurrenceId, EBtTraceKind::Cancel, EBtResult::Running, Reason);
	FBtProviderCallScope Call(*this, OccurrenceId, true, EBtTraceKind::Cancel);
	Record.bCancelReleased = UncheckedNode(OccurrenceId)->Cancel(Reason);
}

void UBtInstance::PumpStops(int32 OccurrenceId)
{
	// Pumped are roots, globals, children, and occurrences an evaluation or a control operation
	// has checked already: the index is valid, and the recursion over children checks none.
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	// A parent exits only once its children are inactive, and only a running parent enters
	// children: below an inactive occurrence nothing is active, so there is nothing to pump.
	if (!IsActivePhase(Record.Phase))
	{
		return;
	}
	// Children first: every child finishes its Cancel/Exit before its parent gets Cancel.
	ForEachActiveChild(OccurrenceId, [this](int32 Child) { PumpStops(Child); });
	if (Record.Phase != EBtPhase::Stopping)
	{
		return;
	}

	if (Record.ActiveChildren == 0)
	{
		if (KX_UNLIKELY(bNodesCollected) && UncheckedNode(OccurrenceId) == nullptr)
		{
			// A node object collected while in use (the instance faulted then) took its work with
			// it, even work it was still to acknowledge: the occurrence is released without callbacks.
			Record.bCancelDelivered = true;
			Record.bCancelReleased = true;
		}
		if (Record.bCancelRequested && !Record.bCancelDelivered)
		{
			DeliverCancel(OccurrenceId, Record);
		}
		if (!Record.bCancelRequested || Record.bCancelReleased)
		{
			--StoppingCount;
			FBtProviderCallChain Calls(*this);
			ExitOccurrence(OccurrenceId, Record, true, Calls);
			return;
		}
	}

	// Still waiting for a child or for the acknowledgement. A timeout that is not a positive
	// finite number allows no waiting at all.
	const bool bMayWait = std::isfinite(CancellationTimeout) && CancellationTimeout > 0.0;
	if (bMayWait && GameTime - Record.StopStartTime < CancellationTimeout)
	{
		return;
	}
	// The occurrence stays Stopping: the fault does not release its work.
	Fault(OccurrenceId, CancellationTimedOutError);
}

void UBtInstance::PumpStoppingBranches()
{
	for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
	{
		const int32 Global = GlobalOccurrences[GlobalIndex];
		PumpStops(Global);
	}
	PumpStops(0);
}

void UBtInstance::ApplyRequestedStop()
{
	bStopPending = false;
	CancelBranch(0, StopReason);
	for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
	{
		const int32 Global = GlobalOccurrences[GlobalIndex];
		CancelBranch(Global, StopReason);
	}
	PumpAllStops();
}

void UBtInstance::ResetWholeBranch(int32 OccurrenceId)
{
	// Occurrences are numbered depth-first, so a branch is the run of indices from its occurrence
	// to its last descendant, which following the last children reaches. Resetting them in index
	// order is resetting the branch parents first, in declared order.
	int32 LastInBranch = OccurrenceId;
	for (const TArray<int32>* Children = &UncheckedOccurrence(LastInBranch).Children; !Children->IsEmpty(); Children = &UncheckedOccurrence(LastInBranch).Children)
	{
		LastInBranch = Children->Last();
	}
	// Callers reset only inactive branches, so no count of active or stopping occurrences changes.
	for (FBtOccurrenceRuntime* Record = &UncheckedRecord(OccurrenceId); Record <= &UncheckedRecord(LastInBranch); ++Record)
	{
		Record->Reset();
	}
}
