// The instance's debug capture controls and tick hooks: what makes capture active, and what each capture point does.
#include "BtInstance.h"

#include "HAL/PlatformTime.h"

// Each hook is called out of line from one capture point of the executor, behind a single
// IsDebugCapturing test, and none of them changes what the tree does.

void UBtInstance::SetDebugCaptureEnabled(bool bEnabled)
{
	if (!IsInGameThread() || bUpdating)
	{
		return;
	}
	const bool bWasCapturing = IsDebugCapturing();
	Debug.bDebugCaptureEnabled = bEnabled;
	UpdateDebugCapturing(bWasCapturing);
	if (!IsDebugCapturing())
	{
		DropDebugRecords();
		return;
	}
	CaptureDebugSnapshot(0.0);
}

void UBtInstance::AddDebugObserver()
{
	if (!IsInGameThread())
	{
		return;
	}
	const bool bWasCapturing = IsDebugCapturing();
	++Debug.DebugObserverCount;
	UpdateDebugCapturing(bWasCapturing);
	if (!bUpdating)
	{
		CaptureDebugSnapshot(0.0);
	}
}

void UBtInstance::RemoveDebugObserver()
{
	if (!IsInGameThread())
	{
		return;
	}
	const bool bWasCapturing = IsDebugCapturing();
	if (Debug.DebugObserverCount > 0)
	{
		--Debug.DebugObserverCount;
	}
	UpdateDebugCapturing(bWasCapturing);
	if (!IsDebugCapturing() && !bUpdating)
	{
		DropDebugRecords();
	}
}

void UBtInstance::UpdateDebugCapturing(bool bWasCapturing)
{
	if (bWasCapturing)
	{
		// What was stored while capturing is observed before capture may end.
		ObservePendingTraceRecords();
	}
	Debug.bCapturing.store(Debug.bDebugCaptureEnabled || Debug.DebugObserverCount > 0, std::memory_order_relaxed);
	if (!bWasCapturing && IsDebugCapturing())
	{
		// Records stored before capture began are not observed; evaluations from now on are timed.
		Debug.ObservedTraceRecords = TraceEvents.Records.Num();
		Debug.ObservedTick = TickNumber;
		Debug.bTimingEvaluations = bUpdating;
	}
}

void UBtInstance::SetDebugComponent(UObject* InComponent)
{
	if (IsInGameThread())
	{
		Debug.DebugComponent = InComponent;
	}
}

UObject* UBtInstance::GetDebugComponent() const
{
	return IsInGameThread() ? Debug.DebugComponent.Get() : nullptr;
}

FBtDebugSnapshot UBtInstance::GetDebugSnapshot() const
{
	return IsInGameThread() ? Debug.DebugSnapshot : FBtDebugSnapshot();
}

void UBtInstance::BeginDebugTick()
{
	if (!IsDebugCapturing())
	{
		DropDebugRecords();
		return;
	}
	// Records stored since the last capture point (by a Stop between ticks, say) are observed
	// before the trace is emptied for the new tick.
	ObservePendingTraceRecords();
	PrepareDebugNodes();
	for (FBtDebugNode& Node : Debug.DebugNodes)
	{
		Node.WorkMilliseconds = 0.0;
	}
	// The tick number is advanced right after this hook.
	Debug.bTimingEvaluations = true;
	Debug.TimedTick = TickNumber + 1;
	Debug.TickStartCycles = FPlatformTime::Cycles64();
}

void UBtInstance::EndDebugTick()
{
	// A tick during which capture began was not timed.
	const double TickMilliseconds =
		Debug.TimedTick == TickNumber ? FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - Debug.TickStartCycles) : 0.0;
	Debug.bTimingEvaluations = false;
	CaptureDebugSnapshot(TickMilliseconds);
}

EBtResult UBtInstance::EvaluateCaptured(int32 OccurrenceId, bool bAllowWork)
{
	if (!Debug.DebugNodes.IsValidIndex(OccurrenceId))
	{
		if (!IsDebugCapturing())
		{
			// Capture ended before any record was made: nothing is left to time.
			Debug.bTimingEvaluations = false;
		}
		return EvaluateOccurrence(OccurrenceId, bAllowWork);
	}
	const uint64 StartCycles = FPlatformTime::Cycles64();
	const EBtResult Result = EvaluateOccurrence(OccurrenceId, bAllowWork);
	const double Milliseconds = FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - StartCycles);
	// Time spent in children counts for their parent as well.
	if (Debug.DebugNodes.IsValidIndex(OccurrenceId))
	{
		Debug.DebugNodes[OccurrenceId].WorkMilliseconds += Milliseconds;
	}
	return Result;
}

void UBtInstance::DropDebugRecords()
{
	Debug.bTimingEvaluations = false;
	Debug.DebugNodes.Empty();
	Debug.DebugSnapshot = FBtDebugSnapshot();
}

void UBtInstance::ResetDebugCapture()
{
	// The revision and the drop count run on across resets.
	DropDebugRecords();
	Debug.ObservedTraceRecords = 0;
	Debug.ObservedTick = TickNumber;
	Debug.TimedTick = -1;
}
