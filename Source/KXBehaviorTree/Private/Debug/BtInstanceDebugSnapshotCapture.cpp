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
#include <utility>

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

	/** The object's name in Out, built only when the object is not the one Out was built for. Whether it was built. */
	bool UpdatePathName(FString& Out, FBtNamedObject& Named, const UObject* Object)
	{
		if (Named.IsNamed(Object))
		{
			return false;
		}
		AssignPathName(Out, Object);
		return true;
	}

	/**
	 * Streams the snapshot when it passes the trace filter. The filter may change at any time, so
	 * every capture asks whether it was set since the last read; its text is read only then (a copy
	 * of a long text would allocate at every capture), and searched in the names only when it or a
	 * name has changed.
	 */
	void StreamSnapshot(FBtDebugRecords& Records, const UObject* Owner, const UObject* Component)
	{
		FBtFilterDecision& Decision = Records.FilterDecision;
		const uint32 FilterChanges = BtDebugStream::TraceFilterChanges();
		if (!Decision.bDecided || FilterChanges != Decision.FilterChanges)
		{
			FString Filter = BtDebugStream::ReadTraceFilter();
			if (!Decision.bDecided || Filter != Decision.Filter)
			{
				Decision.bPasses = BtDebugStream::PassesTraceFilter(Filter, Records.Snapshot);
				Decision.Filter = std::move(Filter);
				Decision.bDecided = true;
			}
			Decision.FilterChanges = FilterChanges;
		}
		if (Decision.bPasses)
		{
			BtDebugStream::Send(Records.Snapshot, Owner, Component);
		}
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

	/** Copies a record's static part and values over an earlier copy, keeping the copy's storage; the taken entries follow. */
	void CopyWholeRecord(FBtDebugNode& Copy, const FBtDebugNode& Record)
	{
		ReserveList(Copy.Values, Record.Values);
		Copy = Record;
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

	/** Brings the decisions' copy up to date: slots keep their places, so only the written ones are made. */
	void CopyTakenDecisions(const UBtInstance& Instance, const FBtDebugRecords& Records, TArray<FBtTraceEvent>& Copy, const FBtDebugNodeLists& Lists)
	{
		if (Copy.Max() < BtDebugPacket::MaxListEntries)
		{
			Copy.Reserve(BtDebugPacket::MaxListEntries);
		}
		Copy.SetNum(Lists.Decisions);
		for (uint16 Changed = Lists.ChangedDecisions; Changed != 0; Changed &= static_cast<uint16>(Changed - 1))
		{
			const int32 Slot = std::countr_zero(Changed);
			FBtInstanceDebug::MakeEvent(Instance, Records, Lists.PendingDecisions[Slot], Copy[Slot]);
		}
	}

	/** The copy's decisions and observations as of now, from the entries taken since the last capture. */
	void CopyTakenLists(const UBtInstance& Instance, const FBtDebugRecords& Records, FBtDebugNode& Copy, const FBtDebugNodeLists& Lists)
	{
		if (Lists.ChangedDecisions != 0)
		{
			CopyTakenDecisions(Instance, Records, Copy.Decisions, Lists);
		}
		if (Lists.NewObservations != 0)
		{
			FBtInstanceDebug::CopyNewObservations(Instance, Records, Copy.Observations, Lists);
		}
	}
}

/**
 * Brings the oldest-first copy of a node's observations up to date: the entries given up leave
 * the front, and the added ones are made behind the kept from their trace records (or copied
 * from their pinned events).
 */
void FBtInstanceDebug::CopyNewObservations(const UBtInstance& Instance, const FBtDebugRecords& Records, TArray<FBtTraceEvent>& Copy, const FBtDebugNodeLists& Lists)
{
	const int32 Count = Lists.Observations;
	const int32 Kept = Count - Lists.NewObservations;
	const int32 Evicted = Copy.Num() - Kept;
	// Moving hands each text's storage on (a move keeps the target's buffer in the source),
	// which costs less than a rotation's swaps; the entries left behind are overwritten below.
	for (int32 Index = 0; Evicted > 0 && Index < Kept; ++Index)
	{
		Copy[Index] = std::move(Copy[Index + Evicted]);
	}
	if (Copy.Max() < BtDebugPacket::MaxListEntries)
	{
		Copy.Reserve(BtDebugPacket::MaxListEntries);
	}
	Copy.SetNum(Count);
	for (int32 Index = Kept; Index < Count; ++Index)
	{
		MakeEvent(Instance, Records, Lists.PendingObservation(Index - Kept), Copy[Index]);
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
	FBtInstanceDebug::CopySnapshot(*this, Records, TickMilliseconds);
	Records.Snapshot.SnapshotMilliseconds = FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - StartCycles);
	if (FBtDebugCapture::IsTracing())
	{
		const UObject* const Component = Debug.DebugComponent.Get();
		StreamSnapshot(Records, BoundOwner.Get(), Component != nullptr ? Component : this);
	}
}

bool FBtInstanceDebug::AnyRunsUninterruptibly(const UBtInstance& Instance)
{
	for (const FBtOccurrenceRuntime& Record : Instance.Runtime)
	{
		if (Record.Phase == EBtPhase::Running && Record.Traits.bUninterruptible)
		{
			return true;
		}
	}
	return false;
}

void FBtInstanceDebug::CopySnapshot(UBtInstance& Instance, FBtDebugRecords& Records, double TickMilliseconds)
{
	// Every field is written, so the snapshot reads as a fresh one while its storage (texts,
	// node lists) is reused from the last capture.
	FBtDebugSnapshot& Snapshot = Records.Snapshot;
	Snapshot.SchemaVersion = FBtDebugSnapshot::CurrentSchemaVersion;
	Snapshot.Instance = Instance.InstanceId;
	// A definition collected while in use is gone (the instance runs on a copy of its table): no version to show.
	Snapshot.DefinitionVersion = Instance.Definition != nullptr ? Instance.Definition->GetVersion() : FGuid();
	Snapshot.Revision = ++Instance.Debug.SnapshotRevision;
	Snapshot.TickNumber = Instance.TickNumber;
	Snapshot.GameTime = Instance.GameTime;
	Snapshot.TickMilliseconds = TickMilliseconds;
	Snapshot.SnapshotMilliseconds = 0.0;
	Snapshot.State = Instance.State;
	const bool bOwnerNamed = UpdatePathName(Snapshot.OwnerName, Records.NamedOwner, Instance.BoundOwner.Get());
	UpdatePathName(Snapshot.WorldName, Records.NamedWorld, Instance.Context != nullptr ? Instance.Context->GetWorld() : nullptr);
	if (UpdatePathName(Snapshot.ComponentName, Records.NamedComponent, Instance.Debug.DebugComponent.Get()) || bOwnerNamed)
	{
		// The filter is matched against these two names.
		Records.FilterDecision.bDecided = false;
	}
	Snapshot.Error.Reset();
	Snapshot.Error.Append(BtTextLimits::Cut(Instance.LastError.GetView(), BtTextLimits::DebugText));
	Snapshot.TotalNodes = Instance.Occurrences.Num();
	Snapshot.DroppedNodes = Instance.Occurrences.Num() - Records.Nodes.Num();
	Snapshot.DroppedEvents = Instance.TraceEvents.DroppedTraceEvents();
	Snapshot.DroppedValues = Instance.Debug.DroppedDebugEntries;
	Snapshot.bCapturedValues = true;

	Snapshot.Events.SetNum(Instance.TraceEvents.Records.Num());
	for (int32 Index = 0; Index < Instance.TraceEvents.Records.Num(); ++Index)
	{
		Instance.FillTraceEvent(Instance.TraceEvents.Records[Index], Snapshot.Events[Index]);
	}

	// The persistent records stay as they are; the copies get the state at capture. A copy's
	// static part and lists change only where the records did since the last capture, while the
	// capture-time fields are refreshed for every node.
	Snapshot.Nodes.SetNum(Records.Nodes.Num());
	const bool bCopyWhole = !Records.bSnapshotNodesCopied;
	const bool bMayBeProtected = AnyRunsUninterruptibly(Instance);
	for (int32 Index = 0; Index < Snapshot.Nodes.Num(); ++Index)
	{
		FBtDebugNode& Node = Snapshot.Nodes[Index];
		const FBtDebugNode& Persistent = Records.Nodes[Index];
		FBtDebugNodeLists& Lists = Records.Lists[Index];
		const FBtOccurrenceRuntime& Record = Instance.UncheckedRecord(Index);
		if (bCopyWhole)
		{
			CopyWholeRecord(Node, Persistent);
			CopyTakenLists(Instance, Records, Node, Lists);
			Record.Resource.ToString(Node.Resource);
			Lists.CopiedResource = Record.Resource;
		}
		else
		{
			if (Lists.HasChanges())
			{
				if (Lists.ChangedValues != 0)
				{
					CopyChangedSlots(Node.Values, Persistent.Values, Lists.ChangedValues);
				}
				CopyTakenLists(Instance, Records, Node, Lists);
			}
			Node.WorkMilliseconds = Persistent.WorkMilliseconds;
			if (Lists.CopiedResource != Record.Resource)
			{
				Record.Resource.ToString(Node.Resource);
				Lists.CopiedResource = Record.Resource;
			}
		}
		Lists.PendingHead = 0;
		Lists.NewObservations = 0;
		Lists.ChangedDecisions = 0;
		Lists.ChangedValues = 0;
		const bool bStopping = Record.Phase == EBtPhase::Stopping;
		Node.Phase = Record.Phase;
		Node.Result = Record.Result;
		Node.ExitReason = Record.ExitReason;
		Node.Activation = Record.Activation;
		Node.bProtected = bMayBeProtected && Instance.IsProtected(Index);
		Node.bAwaitingAcknowledgement = bStopping && Record.bCancelRequested && !Record.bCancelReleased;
		Node.CancellationAge = bStopping ? std::max(Instance.GameTime - Record.StopStartTime, 0.0) : 0.0;
	}
	Records.bSnapshotNodesCopied = true;
	Records.bTraceReferenced = false;
	if (!Records.PinnedEvents.IsEmpty())
	{
		Records.PinnedEvents.Reset();
	}
}
