// The snapshot capture: copies the instance's state and its debug records into the snapshot and streams it.
#include "Debug/BtInstanceDebug.h"

#include "BtContext.h"
#include "Debug/BtDebugPacket.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"

#include <algorithm>
#include <bit>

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

	/** Copies a whole record over an earlier copy, keeping the copy's storage; the ring unrolls oldest first. */
	void CopyWholeRecord(FBtDebugNode& Copy, const FBtDebugNode& Record, const FBtDebugNodeLists& Lists)
	{
		ReserveList(Copy.Values, Record.Values);
		ReserveList(Copy.Decisions, Record.Decisions);
		ReserveList(Copy.Observations, Record.Observations);
		Copy = Record;
		std::rotate(Copy.Observations.begin(), Copy.Observations.begin() + Lists.ObservationHead, Copy.Observations.end());
	}

	/** Brings a slotted list's copy up to date: slots keep their places, so only the written ones are copied. */
	template <typename TEntry>
	void CopyChangedSlots(TArray<TEntry>& Copy, const TArray<TEntry>& Record, uint16 Changed)
	{
		ReserveList(Copy, Record);
		Copy.SetNum(Record.Num());
		for (; Changed != 0; Changed &= static_cast<uint16>(Changed - 1))
		{
			const int32 Slot = std::countr_zero(Changed);
			Copy[Slot] = Record[Slot];
		}
	}

	/**
	 * Brings the oldest-first copy of an observation ring up to date: the entries the ring evicted
	 * leave the front, and the new ones are copied behind the kept.
	 */
	void CopyNewObservations(TArray<FBtTraceEvent>& Copy, const TArray<FBtTraceEvent>& Ring, const FBtDebugNodeLists& Lists)
	{
		const int32 Count = Ring.Num();
		const int32 Kept = Count - Lists.NewObservations;
		const int32 Evicted = Copy.Num() - Kept;
		// Moving hands each text's storage on (a move keeps the target's buffer in the source),
		// which costs less than a rotation's swaps; the entries left behind are overwritten below.
		for (int32 Index = 0; Evicted > 0 && Index < Kept; ++Index)
		{
			Copy[Index] = std::move(Copy[Index + Evicted]);
		}
		ReserveList(Copy, Ring);
		Copy.SetNum(Count);
		for (int32 Index = Kept; Index < Count; ++Index)
		{
			Copy[Index] = Ring[(Lists.ObservationHead + Index) % Count];
		}
	}

	/** The copy's lists as of now, from what changed since the last capture. */
	void CopyChangedLists(FBtDebugNode& Copy, const FBtDebugNode& Record, const FBtDebugNodeLists& Lists)
	{
		if (Lists.ChangedValues != 0)
		{
			CopyChangedSlots(Copy.Values, Record.Values, Lists.ChangedValues);
		}
		if (Lists.ChangedDecisions != 0)
		{
			CopyChangedSlots(Copy.Decisions, Record.Decisions, Lists.ChangedDecisions);
		}
		if (Lists.NewObservations != 0)
		{
			CopyNewObservations(Copy.Observations, Record.Observations, Lists);
		}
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
	Snapshot.DroppedEvents = TraceEvents.DroppedTraceEvents();
	Snapshot.DroppedValues = Debug.DroppedDebugEntries;
	Snapshot.bCapturedValues = true;

	Snapshot.Events.SetNum(TraceEvents.Records.Num());
	for (int32 Index = 0; Index < TraceEvents.Records.Num(); ++Index)
	{
		FillTraceEvent(TraceEvents.Records[Index], Snapshot.Events[Index]);
	}

	// The persistent records stay as they are; the copies get the state at capture. A copy's
	// static part and lists change only where the records did since the last capture, while the
	// capture-time fields are refreshed for every node.
	Snapshot.Nodes.SetNum(Records.Nodes.Num());
	const bool bCopyWhole = !Records.bSnapshotNodesCopied;
	for (int32 Index = 0; Index < Snapshot.Nodes.Num(); ++Index)
	{
		FBtDebugNode& Node = Snapshot.Nodes[Index];
		const FBtDebugNode& Persistent = Records.Nodes[Index];
		FBtDebugNodeLists& Lists = Records.Lists[Index];
		const FBtOccurrenceRuntime& Record = UncheckedRecord(Index);
		if (bCopyWhole)
		{
			CopyWholeRecord(Node, Persistent, Lists);
			Record.Resource.ToString(Node.Resource);
			Lists.CopiedResource = Record.Resource;
		}
		else
		{
			if (Lists.HasChanges())
			{
				CopyChangedLists(Node, Persistent, Lists);
			}
			Node.WorkMilliseconds = Persistent.WorkMilliseconds;
			if (Lists.CopiedResource != Record.Resource)
			{
				Record.Resource.ToString(Node.Resource);
				Lists.CopiedResource = Record.Resource;
			}
		}
		Lists.NewObservations = 0;
		Lists.ChangedDecisions = 0;
		Lists.ChangedValues = 0;
		const bool bStopping = Record.Phase == EBtPhase::Stopping;
		Node.Phase = Record.Phase;
		Node.Result = Record.Result;
		Node.ExitReason = Record.ExitReason;
		Node.Activation = Record.Activation;
		Node.bProtected = IsProtected(Index);
		Node.bAwaitingAcknowledgement = bStopping && Record.bCancelRequested && !Record.bCancelReleased;
		Node.CancellationAge = bStopping ? std::max(GameTime - Record.StopStartTime, 0.0) : 0.0;
	}
	Records.bSnapshotNodesCopied = true;

	Snapshot.SnapshotMilliseconds = FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - StartCycles);
	FBtDebugCapture::Emit(Snapshot, Owner, Component != nullptr ? Component : this);
}
