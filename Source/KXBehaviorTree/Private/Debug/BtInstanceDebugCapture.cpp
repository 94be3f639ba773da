// The instance's debug capture controls and tick hooks: what makes capture active, and what each capture point does.
#include "Debug/BtInstanceDebug.h"
#include "UObject/UObjectArray.h"

#include "HAL/PlatformTime.h"

// Each hook is called out of line from one capture point of the executor, behind a single
// IsDebugCapturing or HasDebugWork test, and none of them changes what the tree does.

namespace
{
	/** What the snapshot getters answer while no records are held. */
	const FBtDebugSnapshot& GetDefaultSnapshot()
	{
		static const FBtDebugSnapshot Default;
		return Default;
	}
}

bool FBtNamedObject::IsNamed(const UObject* InObject)
{
	const int32 InSerialNumber = InObject != nullptr ? InObject->GetSerialNumber() : 0;
	if (bNamed && Object == InObject && SerialNumber == InSerialNumber)
	{
		return true;
	}
	Object = InObject;
	SerialNumber = InSerialNumber;
	bNamed = true;
	return false;
}

// Out of line, where the records' type is complete.
FBtDebugState::FBtDebugState() = default;
FBtDebugState::~FBtDebugState() = default;

void UBtInstance::SetDebugCaptureEnabled(bool bEnabled)
{
	if (!IsInGameThread() || bUpdating)
	{
		return;
	}
	const bool bWasCapturing = FBtInstanceDebug::FollowCapture(*this);
	Debug.bDebugCaptureEnabled = bEnabled;
	if (!FBtInstanceDebug::UpdateCapturing(*this, bWasCapturing))
	{
		FBtInstanceDebug::DropRecords(*this);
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
	const bool bWasCapturing = FBtInstanceDebug::FollowCapture(*this);
	++Debug.DebugObserverCount;
	FBtInstanceDebug::UpdateCapturing(*this, bWasCapturing);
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
	const bool bWasCapturing = FBtInstanceDebug::FollowCapture(*this);
	if (Debug.DebugObserverCount > 0)
	{
		--Debug.DebugObserverCount;
	}
	if (!FBtInstanceDebug::UpdateCapturing(*this, bWasCapturing) && !bUpdating)
	{
		FBtInstanceDebug::DropRecords(*this);
	}
}

bool FBtInstanceDebug::FollowCapture(UBtInstance& Instance)
{
	const bool bCapturing = Instance.IsDebugCapturing();
	if (Instance.Debug.Records == nullptr && !bCapturing)
	{
		// Nothing held and nothing to hold: records stored meanwhile were stored while not capturing.
		return false;
	}
	FBtDebugRecords& Records = PrepareRecords(Instance);
	const FBtTraceRecordList& Stored = Instance.TraceEvents.Records;
	// The trace is emptied at every tick start, so a count from an earlier tick no longer applies.
	const int32 First = Records.ObservedTick == Instance.TickNumber ? Records.ObservedTraceRecords : 0;
	if (Records.bCapturingSeen)
	{
		for (int32 Index = First; Index < Stored.Num(); ++Index)
		{
			ObserveEvent(Instance, Records, Index);
		}
	}
	Records.ObservedTraceRecords = Stored.Num();
	Records.ObservedTick = Instance.TickNumber;
	Records.bCapturingSeen = bCapturing;
	return bCapturing;
}

void FBtInstanceDebug::FollowChannelSwitch(FTraceChannel&)
{
	if (!IsInGameThread())
	{
		return;
	}
	// Switching a channel is rare and done by hand, so a walk over the live objects costs nothing
	// that matters, and the tick path keeps no list of the instances inside a call.
	FUObjectArray::Get().ForEachObject([](UObject* Object) {
		UBtInstance* const Instance = Cast<UBtInstance>(Object);
		if (Instance != nullptr && Instance->bUpdating)
		{
			FollowCapture(*Instance);
		}
	});
}

bool FBtInstanceDebug::UpdateCapturing(UBtInstance& Instance, bool bWasCapturing)
{
	FBtDebugState& Debug = Instance.Debug;
	Debug.bCapturing.store(Debug.bDebugCaptureEnabled || Debug.DebugObserverCount > 0, std::memory_order_relaxed);
	const bool bCapturing = FollowCapture(Instance);
	if (!bWasCapturing && bCapturing)
	{
		// Capture that starts during a tick times the evaluations from now on.
		Debug.bTimingEvaluations = Instance.bUpdating;
	}
	return bCapturing;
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
	return IsInGameThread() ? GetDebugSnapshotView() : FBtDebugSnapshot();
}

const FBtDebugSnapshot& UBtInstance::GetDebugSnapshotView() const
{
	return Debug.Records != nullptr ? Debug.Records->Snapshot : GetDefaultSnapshot();
}

void UBtInstance::BeginDebugTick()
{
	// Records stored since the last capture point (by a Stop between ticks, say) are followed
	// before the trace is emptied for the new tick.
	if (!FBtInstanceDebug::FollowCapture(*this))
	{
		FBtInstanceDebug::DropRecords(*this);
		return;
	}
	FBtDebugRecords& Records = FBtInstanceDebug::PrepareRecords(*this);
	if (KX_UNLIKELY(Records.bTraceReferenced))
	{
		// Entries taken since the last capture outlive the trace that is emptied next.
		FBtInstanceDebug::PinEntries(*this, Records);
	}
	for (FBtDebugNode& Node : Records.Nodes)
	{
		Node.WorkMilliseconds = 0.0;
	}
	// The tick number is advanced right after this hook.
	Debug.bTimingEvaluations = true;
	Records.TimedTick = TickNumber + 1;
	Records.TickStartCycles = FPlatformTime::Cycles64();
}

void UBtInstance::FollowDebugCapture()
{
	FBtInstanceDebug::FollowCapture(*this);
}

void UBtInstance::EndDebugTick()
{
	Debug.bTimingEvaluations = false;
	// A tick during which capture began was not timed.
	const FBtDebugRecords* const Records = Debug.Records.get();
	const bool bTimed = Records != nullptr && Records->TimedTick == TickNumber;
	CaptureDebugSnapshot(bTimed ? FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - Records->TickStartCycles) : 0.0);
}

EBtResult UBtInstance::EvaluateCaptured(int32 OccurrenceId, bool bAllowWork)
{
	if (Debug.Records == nullptr || !Debug.Records->Nodes.IsValidIndex(OccurrenceId))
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
	if (Debug.Records != nullptr && Debug.Records->Nodes.IsValidIndex(OccurrenceId))
	{
		Debug.Records->Nodes[OccurrenceId].WorkMilliseconds += Milliseconds;
	}
	return Result;
}

void FBtInstanceDebug::DropRecords(UBtInstance& Instance)
{
	Instance.Debug.bTimingEvaluations = false;
	Instance.Debug.Records.reset();
}

void UBtInstance::ResetDebugCapture()
{
	// The revision and the drop count run on across resets.
	FBtInstanceDebug::DropRecords(*this);
}
