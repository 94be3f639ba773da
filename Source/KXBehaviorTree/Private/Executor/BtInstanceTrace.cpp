// The per-tick trace storage and its queries; in steady state recording never allocates.
#include "BtInstance.h"

#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceDetailText.h"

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
	Record.DetailLength = int32(Cut.size());
	Details.Append(Cut);
}

void FBtTraceBuffer::Append(const FBtTraceRecord& Record, EBtTraceKind CallKind, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText)
{
	if (IsFull())
	{
		++DroppedTraceEvents;
		ForgetHops(Route);
		return;
	}
	TArray<FBtTraceAccess>& Accesses = TypedDetails().Accesses;
	--Room;
	FBtTraceRecord& Added = Records.Add_GetRef(Record);
	Added.Form = EBtTraceDetail::Access;
	Added.DetailOffset = Accesses.Num();
	FBtTraceAccess& Stored = Accesses.Emplace_GetRef(Route, Value, CallKind);
	if (Value.Form == EBtTraceValueForm::Text)
	{
		// Only the first 512 characters of a value are ever shown.
		const FStringView Cut = BtTextLimits::Cut(ValueText, BtTextLimits::ProviderValue);
		Stored.Value.TextOffset = Details.Len();
		Stored.Value.TextLength = int32(Cut.size());
		Details.Append(Cut);
	}
}

void FBtTraceBuffer::BeginTick()
{
	// The storage keeps the room of its largest tick; one outlier (the tick that enters a whole
	// tree, say) must not hold that room for good. Two ticks of history let a trace that
	// alternates between two sizes keep room for the larger one, so trimming reallocates once after
	// a change of pattern and never in a steady state.
	const int32 LastTickRecords = MaxRecordsPerTick - Room;
	const int32 RecentRecords = std::max<int32>(LastTickRecords, EarlierTickRecords);
	EarlierTickRecords = int16(LastTickRecords);
	if (Records.Max() > 2 * RecentRecords + SpareTraceCapacity)
	{
		Records.Empty(RecentRecords);
		// The typed details regrow to what the ticks since need.
		Typed.reset();
	}
	Reset();
}

void FBtTraceBuffer::Reset()
{
	Records.Reset();
	Room = MaxRecordsPerTick;
	// Most ticks store no text detail: the call that empties the text is skipped then.
	if (!Details.IsEmpty())
	{
		Details.Reset();
	}
	if (Typed != nullptr)
	{
		Typed->Reset();
	}
	DroppedTraceEvents = 0;
}

void FBtTraceTypedDetails::Reset()
{
	Choices.Reset();
	Numbers.Reset();
	Accesses.Reset();
	Hops.Reset();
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
	AppendTraceDetail(Record, Out.Detail);
}

namespace
{
	/** A decision's text as TraceDecision stores it: cut to 4096 characters, then to a detail's 512. */
	FStringView CutDecision(const FString& Detail)
	{
		return BtTextLimits::Cut(BtTextLimits::Cut(Detail.GetView(), BtTextLimits::DecisionDetail), BtTextLimits::TraceDetail);
	}
}

void UBtInstance::TraceAsText(const FBtTraceRecord& Record, const FBtTraceChoice& Detail)
{
	const FBtScratchText Text;
	BtTraceDetailText::AppendChoice(*Text, Detail);
	TraceEvents.Append(Record, CutDecision(*Text));
}

void UBtInstance::TraceAsText(const FBtTraceRecord& Record, const FBtTraceNumber& Detail)
{
	const FBtScratchText Text;
	BtTraceDetailText::AppendNumber(*Text, Detail);
	TraceEvents.Append(Record, CutDecision(*Text));
}

void UBtInstance::AppendTypedTraceDetail(const FBtTraceRecord& Record, FString& Out) const
{
	// Made as it is made at once while capture is active, and cut the same way.
	const FBtScratchText Detail;
	switch (Record.Form)
	{
	case EBtTraceDetail::Choice:
		BtTraceDetailText::AppendChoice(*Detail, TraceEvents.Typed->Choices[Record.DetailOffset]);
		Out.Append(CutDecision(*Detail));
		return;
	case EBtTraceDetail::Number:
		BtTraceDetailText::AppendNumber(*Detail, TraceEvents.Typed->Numbers[Record.DetailOffset]);
		Out.Append(CutDecision(*Detail));
		return;
	case EBtTraceDetail::Access:
	{
		const FBtTraceAccess& Access = TraceEvents.Typed->Accesses[Record.DetailOffset];
		const FBtScratchText Description;
		AppendRouteText(Access.Route, *Description);
		const FBtScratchText Value;
		BtTraceDetailText::AppendValue(*Value, Access.Value, TraceEvents.Text(Access.Value.TextOffset, Access.Value.TextLength));
		BtTraceDetailText::AppendAccess(*Detail, Access.CallKind, Description->GetView(), Value->GetView());
		Out.Append(BtTextLimits::Cut(Detail->GetView(), BtTextLimits::TraceDetail));
		return;
	}
	case EBtTraceDetail::Text:
		break;
	}
}

void UBtInstance::AppendRouteText(const FBtTraceRoute& Route, FString& Out) const
{
	for (int32 Index = Route.FirstHop; Index < Route.FirstHop + Route.NumHops; ++Index)
	{
		const FBtTraceHop& Hop = TraceEvents.Typed->Hops[Index];
		// Compiled paths never change, and the trace is emptied before the definition is let go.
		BtTraceDetailText::AppendHop(Out, UncheckedOccurrence(Hop.Frame).Path, Hop);
	}
	if (Route.Failure != nullptr)
	{
		Out += Route.Failure;
	}
	else
	{
		Route.ProviderClass.AppendString(Out);
	}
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
