#include "BtInstance.h"

#include "BtDefinition.h"
#include "BtInstanceProviderCalls.h"
#include "BtRuntimeNode.h"

#include <cmath>

// Cleanup is never limited by the work budget: nothing here spends work.

namespace
{
	const FString& CancellationTimedOutFault()
	{
		static const FString Message(TEXT("Cancellation timed out; owned work remains retained pending acknowledgement."));
		return Message;
	}
}

void UBtInstance::CancelBranch(int32 OccurrenceId, EBtExitReason Reason)
{
	FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
	// Below an inactive occurrence everything is inactive too.
	if (Record.Phase != EBtPhase::Running && Record.Phase != EBtPhase::Stopping)
	{
		return;
	}
	if (Record.Phase == EBtPhase::Running)
	{
		Record.Phase = EBtPhase::Stopping;
		Record.StopStartTime = GameTime;
		// A completion already queued for this activation is refused when it is delivered.
		Record.bCallbackQueued = false;
	}
	// An occurrence that had finished on its own becomes a cancelled one: it gets Cancel and
	// exits with Failure and the new reason.
	Record.bCancelRequested = true;
	Record.Result = EBtResult::Failure;
	Record.ExitReason = Reason;

	for (const int32 Child : GetOccurrence(OccurrenceId).Children)
	{
		CancelBranch(Child, Reason);
	}
}

void UBtInstance::PumpStops(int32 OccurrenceId)
{
	// Children first: every child finishes its Cancel/Exit before its parent gets Cancel.
	bool bChildActive = false;
	for (const int32 Child : GetOccurrence(OccurrenceId).Children)
	{
		PumpStops(Child);
		const EBtPhase ChildPhase = Runtime[Child].Phase;
		bChildActive |= ChildPhase == EBtPhase::Running || ChildPhase == EBtPhase::Stopping;
	}

	FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
	if (Record.Phase != EBtPhase::Stopping)
	{
		return;
	}

	if (!bChildActive)
	{
		if (Record.bCancelRequested && !Record.bCancelDelivered)
		{
			Record.bCancelDelivered = true;
			const EBtExitReason Reason = Record.ExitReason;
			Trace(OccurrenceId, EBtTraceKind::Cancel, EBtResult::Running, Reason);
			FBtProviderCallScope Call(*this, OccurrenceId, true, EBtTraceKind::Cancel);
			Record.bCancelReleased = Nodes[OccurrenceId]->Cancel(Reason);
		}
		if (!Record.bCancelRequested || Record.bCancelReleased)
		{
			Record.Phase = EBtPhase::Complete;
			Record.bCallbackQueued = false;
			const EBtExitReason Reason = Record.ExitReason;
			Trace(OccurrenceId, EBtTraceKind::Exit, Record.Result, Reason);
			{
				FBtProviderCallScope Call(*this, OccurrenceId, true, EBtTraceKind::Exit);
				Nodes[OccurrenceId]->Exit(Reason);
			}
			// Resources: release this activation's claim here, after its Exit.
			LiveActivations[OccurrenceId] = 0;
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
	Fault(OccurrenceId, CancellationTimedOutFault());
}

void UBtInstance::PumpAllStops()
{
	for (const int32 Global : GlobalOccurrences)
	{
		PumpStops(Global);
	}
	PumpStops(0);
}

void UBtInstance::ApplyPendingStop()
{
	if (!bStopPending)
	{
		return;
	}
	bStopPending = false;
	CancelBranch(0, StopReason);
	for (const int32 Global : GlobalOccurrences)
	{
		CancelBranch(Global, StopReason);
	}
	PumpAllStops();
}

void UBtInstance::ResetBranch(int32 OccurrenceId)
{
	Runtime[OccurrenceId] = FBtOccurrenceRuntime();
	LiveActivations[OccurrenceId] = 0;
	for (const int32 Child : GetOccurrence(OccurrenceId).Children)
	{
		ResetBranch(Child);
	}
}
