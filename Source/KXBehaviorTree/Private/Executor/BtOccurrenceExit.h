// The exit of an occurrence that has nothing left to wait for: its Exit record, its Exit callback, then the release of its claim.
#pragma once

#include "BtInstance.h"
#include "BtRuntimeNode.h"
#include "Executor/BtProviderCallScope.h"

// Inline: the pump and an evaluation that finishes with no active child both exit through here, once per activation.
// Exit is the last call of Calls; the release of the claim reads no call state, so it comes before Calls end.
inline void UBtInstance::ExitOccurrence(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bCounted, FBtProviderCallChain& Calls)
{
	Record.Phase = EBtPhase::Complete;
	if (bCounted)
	{
		CountActiveChild(OccurrenceId, -1);
	}
	Record.bCallbackQueued = false;
	const EBtExitReason Reason = Record.ExitReason;
	Trace(Record, OccurrenceId, EBtTraceKind::Exit, Record.Result, Reason);
	if (KX_LIKELY(!bNodesCollected) || UncheckedNode(OccurrenceId) != nullptr)
	{
		Calls.Begin(OccurrenceId, true, EBtTraceKind::Exit);
		UncheckedNode(OccurrenceId)->Exit(Reason);
	}
	// A claim covers the whole branch, children's Cancel and Exit included: it ends only here.
	// While nothing is claimed anywhere, exits pay one test for it.
	if (KX_UNLIKELY(!Resources.IsEmpty()))
	{
		ReleaseResource(OccurrenceId);
	}
}
