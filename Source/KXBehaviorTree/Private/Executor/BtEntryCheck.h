// The entry check of an occurrence and the pure look-ahead built on it; inline, since every evaluation of an inactive occurrence and every probe starts with them.
#pragma once

#include "BtControl.h"
#include "BtInstance.h"
#include "BtRuntimeNode.h"
#include "Executor/BtProviderCallScope.h"

namespace BtEntryCheck
{
	/** The result a check's trace records for its answer. */
	inline EBtResult Verdict(bool bPassed)
	{
		return bPassed ? EBtResult::Success : EBtResult::Failure;
	}
}

// Inline: the evaluation of every inactive occurrence starts with it. Its callers have checked the index.
inline bool UBtInstance::CheckEntry(int32 OccurrenceId, FBtProviderCallChain& Calls)
{
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	if (!Record.MarkStepOnce(FBtOccurrenceRuntime::EStep::EntryChecked, TickNumber))
	{
		// One real check per tick: a probe and the evaluation that follows it share the verdict.
		return Record.bEntryAllowed;
	}
	// Nothing reads the verdict while the check runs: a probe or an evaluation of this
	// occurrence needs its parent's call, and the call running is this occurrence's own.
	if (!SpendWork(OccurrenceId))
	{
		Record.bEntryAllowed = false;
		return false;
	}
	Calls.Begin(OccurrenceId, false, EBtTraceKind::CanEnter);
	const bool bPassed = UncheckedNode(OccurrenceId)->CanEnter();
	Trace(Record, OccurrenceId, EBtTraceKind::CanEnter, BtEntryCheck::Verdict(bPassed), EBtExitReason::Succeeded);
	bool bAllowed = bPassed;
	if (bPassed && Record.Traits.bGuarded)
	{
		// Guards run in the call that asks for the check, not in the node's own.
		Calls.End();
		bAllowed = CheckGuards(OccurrenceId, true);
	}
	Record.bEntryAllowed = bAllowed;
	return bAllowed;
}

// Inline: the built-in controls probe children on every tick of a running selector.
inline bool UBtInstance::Probe(int32 OccurrenceId)
{
	// Probed are children, taken from the compiled table or resolved by the control's call.
	const FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	FBtProviderCallChain Calls(*this);
	if (!CheckEntry(OccurrenceId, Calls) || State != EBtInstanceState::Running)
	{
		return false;
	}
	if (!Record.Traits.bControl)
	{
		return true;
	}
	Calls.Begin(OccurrenceId, false, EBtTraceKind::ControlProbe);
	const bool bAccepted = static_cast<const UBtControl*>(UncheckedNode(OccurrenceId))->ProbeChildren();
	Calls.End();
	Trace(Record, OccurrenceId, EBtTraceKind::ControlProbe, BtEntryCheck::Verdict(bAccepted), EBtExitReason::Succeeded);
	return bAccepted;
}
