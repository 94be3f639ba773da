// The snapshot capture: copies the instance's state and its debug records into the snapshot and streams it.
#include "Debug/BtInstanceDebug.h"

#include "BtContext.h"
#include "Debug/BtDebugPacket.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"

#include <algorithm>

namespace
{
	const TCHAR* const MissingObjectName = TEXT("None");

	/** The object's path name, or "None", cut to the snapshot's text limit; reuses Out's storage. */
	void AssignPathName(FString& Out, const UObject* Object)
	{
		Out.Reset();
		if (Object == nullptr)
		{
			Out += MissingObjectName;
			return;
		}
		const FBtScratchText Path;
		Object->GetPathName(nullptr, *Path);
		Out.Append(BtTextLimits::Cut(Path->GetView(), BtTextLimits::DebugText));
	}

	/** Room for a whole list in a copy once its record has entries, so that later copies fit. */
	template <typename TEntry>
	void ReserveList(TArray<TEntry>& Copy, const TArray<TEntry>& Record)
	{
		if (!Record.IsEmpty() && Copy.Max() < BtDebugPacket::MaxListEntries)
		{
			Copy.Reserve(BtDebugPacket::MaxListEntries);
		}
	}

	/** Copies a record over an earlier copy, keeping the copy's storage. */
	void CopyRecord(FBtDebugNode& Copy, const FBtDebugNode& Record)
	{
		ReserveList(Copy.Values, Record.Values);
		ReserveList(Copy.Decisions, Record.Decisions);
		ReserveList(Copy.Observations, Record.Observations);
		Copy = Record;
	}
}

void UBtInstance::CaptureDebugSnapshot(double TickMilliseconds)
{
	if (!bInitialized || !FBtInstanceDebug::FollowCapture(*this))
	{
		return;
	}
	const uint64 StartCycles = FPlatformTime::Cycles64();
	FBtDebugRecords& Records = FBtInstanceDebug::PrepareRecords(*this);

	// Every field is written, so the snapshot reads as a fresh one while its storage (texts,
	// node lists) is reused from the last capture.
	FBtDebugSnapshot& Snapshot = Records.Snapshot;
	Snapshot.SchemaVersion = FBtDebugSnapshot::CurrentSchemaVersion;
	Snapshot.Instance = InstanceId;
	// A definition collected while in use is gone (the instance runs on a copy of its table): no version to show.
	Snapshot.DefinitionVersion = Definition != nullptr ? Definition->GetVersion() : FGuid();
	Snapshot.Revision = ++Debug.SnapshotRevision;
	Snapshot.TickNumber = TickNumber;
	Snapshot.GameTime = GameTime;
	Snapshot.TickMilliseconds = TickMilliseconds;
	Snapshot.SnapshotMilliseconds = 0.0;
	Snapshot.State = State;
	const UObject* const Owner = BoundOwner.Get();
	const UObject* const Component = Debug.DebugComponent.Get();
	AssignPathName(Snapshot.OwnerName, Owner);
	AssignPathName(Snapshot.WorldName, Context != nullptr ? Context->GetWorld() : nullptr);
	AssignPathName(Snapshot.ComponentName, Component);
	Snapshot.Error.Reset();
	Snapshot.Error.Append(BtTextLimits::Cut(LastError.GetView(), BtTextLimits::DebugText));
	Snapshot.TotalNodes = Occurrences.Num();
	Snapshot.DroppedNodes = Occurrences.Num() - Records.Nodes.Num();
	Snapshot.DroppedEvents = TraceEvents.DroppedTraceEvents;
	Snapshot.DroppedValues = Debug.DroppedDebugEntries;
	Snapshot.bCapturedValues = true;

	Snapshot.Events.SetNum(TraceEvents.Records.Num());
	for (int32 Index = 0; Index < TraceEvents.Records.Num(); ++Index)
	{
		FillTraceEvent(TraceEvents.Records[Index], Snapshot.Events[Index]);
	}

	// The persistent records stay as they are; the copies get the state at capture.
	Snapshot.Nodes.SetNum(Records.Nodes.Num());
	for (int32 Index = 0; Index < Snapshot.Nodes.Num(); ++Index)
	{
		FBtDebugNode& Node = Snapshot.Nodes[Index];
		CopyRecord(Node, Records.Nodes[Index]);
		const FBtOccurrenceRuntime& Record = UncheckedRecord(Index);
		const bool bStopping = Record.Phase == EBtPhase::Stopping;
		Node.Phase = Record.Phase;
		Node.Result = Record.Result;
		Node.ExitReason = Record.ExitReason;
		Node.Activation = Record.Activation;
		Node.bProtected = IsProtected(Index);
		Node.bAwaitingAcknowledgement = bStopping && Record.bCancelRequested && !Record.bCancelReleased;
		Node.CancellationAge = bStopping ? std::max(GameTime - Record.StopStartTime, 0.0) : 0.0;
		Record.Resource.ToString(Node.Resource);
	}

	Snapshot.SnapshotMilliseconds = FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - StartCycles);
	FBtDebugCapture::Emit(Snapshot, Owner, Component != nullptr ? Component : this);
}
