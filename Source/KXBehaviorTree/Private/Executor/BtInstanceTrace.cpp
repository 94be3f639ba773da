#include "BtInstance.h"

#include "Text/BtTextLimits.h"

#include <algorithm>

namespace
{
	/** Trace room below which the storage is never trimmed: reallocating it would cost more than it frees. */
	constexpr int32 TraceRecordsKeptRoom = 16;
}

void UBtInstance::AppendTraceDetail(FBtTraceRecord& Record, FStringView Detail)
{
	const FStringView Cut = BtTextLimits::Cut(Detail, BtTextLimits::TraceDetail);
	Record.DetailOffset = TraceDetails.Len();
	Record.DetailLength = uint16(Cut.size());
	TraceDetails.Append(Cut);
}

void UBtInstance::TrimTraceStorage()
{
	// The storage keeps the room of its largest tick; one outlier (the tick that enters a whole
	// tree, say) must not hold that room for good. Two ticks of history let a trace that
	// alternates between two sizes keep room for the larger one, so trimming reallocates once after
	// a change of pattern and never in a steady state.
	const int32 LastTickRecords = TraceRecords.Num();
	const int32 RecentRecords = std::max(LastTickRecords, EarlierTraceRecords);
	EarlierTraceRecords = LastTickRecords;
	if (TraceRecords.Max() > 2 * RecentRecords + TraceRecordsKeptRoom)
	{
		TraceRecords.Empty(RecentRecords);
	}
}

FBtTraceEvent UBtInstance::MakeTraceEvent(const FBtTraceRecord& Record) const
{
	FBtTraceEvent Event;
	if (Record.Occurrence != -1)
	{
		Event.Token.Instance = InstanceId;
		Event.Token.Occurrence = Record.Occurrence;
		Event.Token.Activation = Record.Activation;
	}
	// Both change only at the start of a tick, before its first record, and the trace is emptied with them.
	Event.TickNumber = TickNumber;
	Event.GameTime = GameTime;
	Event.Kind = Record.Kind;
	Event.Result = Record.Result;
	Event.Reason = Record.Reason;
	Event.Detail = FString(TraceDetails.GetView().substr(size_t(Record.DetailOffset), Record.DetailLength));
	return Event;
}

TArray<FBtTraceEvent> UBtInstance::GetTraceEvents() const
{
	if (!IsInGameThread())
	{
		return TArray<FBtTraceEvent>();
	}
	TArray<FBtTraceEvent> Events;
	Events.Reserve(TraceRecords.Num());
	for (const FBtTraceRecord& Record : TraceRecords)
	{
		Events.Add(MakeTraceEvent(Record));
	}
	return Events;
}

int32 UBtInstance::GetNumTraceEvents() const
{
	return IsInGameThread() ? TraceRecords.Num() : 0;
}

FBtTraceEvent UBtInstance::GetTraceEvent(int32 Index) const
{
	return IsInGameThread() && TraceRecords.IsValidIndex(Index) ? MakeTraceEvent(TraceRecords[Index]) : FBtTraceEvent();
}

int32 UBtInstance::GetDroppedTraceEvents() const
{
	return IsInGameThread() ? DroppedTraceEvents : 0;
}
