// The per-tick trace storage and its queries; in steady state recording never allocates.
#include "BtInstance.h"

#include "Text/BtTextLimits.h"

#include <algorithm>

namespace
{
	/** Trace room below which the storage is never trimmed: reallocating it would cost more than it frees. */
	constexpr int32 SpareTraceCapacity = 16;
}

void FBtTraceBuffer::AppendDetail(FBtTraceRecord& Record, FStringView Detail)
{
	const FStringView Cut = BtTextLimits::Cut(Detail, BtTextLimits::TraceDetail);
	Record.DetailOffset = Details.Len();
	Record.DetailLength = uint16(Cut.size());
	Details.Append(Cut);
}

void FBtTraceBuffer::BeginTick()
{
	// The storage keeps the room of its largest tick; one outlier (the tick that enters a whole
	// tree, say) must not hold that room for good. Two ticks of history let a trace that
	// alternates between two sizes keep room for the larger one, so trimming reallocates once after
	// a change of pattern and never in a steady state.
	const int32 LastTickRecords = Records.Num();
	const int32 RecentRecords = std::max(LastTickRecords, EarlierTickRecords);
	EarlierTickRecords = LastTickRecords;
	if (Records.Max() > 2 * RecentRecords + SpareTraceCapacity)
	{
		Records.Empty(RecentRecords);
	}
	Reset();
}

void FBtTraceBuffer::Reset()
{
	Records.Reset();
	Details.Reset();
	DroppedTraceEvents = 0;
}

FBtTraceEvent UBtInstance::MakeTraceEvent(const FBtTraceRecord& Record) const
{
	FBtTraceEvent Event;
	FillTraceEvent(Record, Event);
	return Event;
}

void UBtInstance::FillTraceEvent(const FBtTraceRecord& Record, FBtTraceEvent& Out) const
{
	Out.Token = FBtActivationToken();
	if (Record.Occurrence != -1)
	{
		Out.Token.Instance = InstanceId;
		Out.Token.Occurrence = Record.Occurrence;
		Out.Token.Activation = Record.Activation;
	}
	// Both change only at the start of a tick, before its first record, and the trace is emptied with them.
	Out.TickNumber = TickNumber;
	Out.GameTime = GameTime;
	Out.Kind = Record.Kind;
	Out.Result = Record.Result;
	Out.Reason = Record.Reason;
	Out.Detail.Reset();
	Out.Detail.Append(TraceEvents.Detail(Record));
}

TArray<FBtTraceEvent> UBtInstance::GetTraceEvents() const
{
	if (!IsInGameThread())
	{
		return TArray<FBtTraceEvent>();
	}
	TArray<FBtTraceEvent> Events;
	Events.Reserve(TraceEvents.Records.Num());
	for (const FBtTraceRecord& Record : TraceEvents.Records)
	{
		Events.Add(MakeTraceEvent(Record));
	}
	return Events;
}

int32 UBtInstance::GetNumTraceEvents() const
{
	return IsInGameThread() ? TraceEvents.Records.Num() : 0;
}

FBtTraceEvent UBtInstance::GetTraceEvent(int32 Index) const
{
	return IsInGameThread() && TraceEvents.Records.IsValidIndex(Index) ? MakeTraceEvent(TraceEvents.Records[Index]) : FBtTraceEvent();
}

int32 UBtInstance::GetDroppedTraceEvents() const
{
	return IsInGameThread() ? TraceEvents.DroppedTraceEvents : 0;
}
