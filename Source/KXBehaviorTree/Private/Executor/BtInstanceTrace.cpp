// The per-tick trace storage and its queries; in steady state recording never allocates.
#include "BtInstance.h"

#include "Compiler/BtDefinitionCompiler.h"
#include "Executor/BtTraceText.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceDetailText.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace
{
	/** The fewest records storage grows to: growing one record at a time would reallocate at every power of two. */
	constexpr int32 MinimumTraceGrowth = 16;

	static_assert(FBtDefinitionCompiler::MaxOccurrences <= INT16_MAX, "a trace record stores its occurrence in 16 bits");
	static_assert(FBtTraceBuffer::MaxRecordsPerTick <= UINT16_MAX, "a trace record indexes its detail in 16 bits");
	static_assert(sizeof(FBtTraceRecord) == 16, "a trace record is written in two words");
}

FBtTraceRecord* FBtTraceRecordList::AllocateStorage(int32 Count)
{
	// A record is trivially copyable: the allocation itself creates the objects, and each is
	// written in full (but for an unused detail index) before it is read.
	static_assert(std::is_trivially_copyable_v<FBtTraceRecord> && std::is_trivially_destructible_v<FBtTraceRecord>);
	return static_cast<FBtTraceRecord*>(::operator new(sizeof(FBtTraceRecord) * size_t(Count)));
}

void FBtTraceRecordList::Grow(int32 Bound)
{
	const int32 Stored = Num();
	const int32 NewCapacity = std::min(std::max(2 * Capacity, MinimumTraceGrowth), Bound);
	FBtTraceRecord* const Grown = AllocateStorage(NewCapacity);
	std::copy(Storage.get(), End, Grown);
	Storage.reset(Grown);
	End = Storage.get() + Stored;
	// The record that asked for the room is counted already.
	Room = NewCapacity - Stored - 1;
	Capacity = NewCapacity;
}

void FBtTraceRecordList::Reallocate(int32 NewCapacity)
{
	Storage.reset(NewCapacity > 0 ? AllocateStorage(NewCapacity) : nullptr);
	End = Storage.get();
	Room = NewCapacity;
	Capacity = NewCapacity;
}

void FBtTraceBuffer::AppendText(FBtTraceRecord& Record, FStringView Detail)
{
	const FStringView Cut = BtTextLimits::Cut(Detail, BtTextLimits::TraceDetail);
	Record.Detail = uint16(TextSpans.Num());
	TextSpans.Add(FBtTraceTextSpan{Details.Len(), int32(Cut.size())});
	Details.Append(Cut);
}

void FBtTraceBuffer::AppendAccess(FBtTraceRecord& Record, EBtTraceKind CallKind, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText)
{
	TArray<FBtTraceAccess>& Accesses = TypedDetails().Accesses;
	Record.Detail = uint16(Accesses.Num());
	FBtTraceAccess& Stored = Accesses.Emplace_GetRef(Route, Value, CallKind);
	if (Value.Form == EBtTraceValueForm::Text)
	{
		// Only the first 512 characters of a value are ever shown.
		const FStringView Cut = BtTextLimits::Cut(ValueText, BtTextLimits::ProviderValue);
		Stored.Value.Text = FBtTraceTextSpan{Details.Len(), int32(Cut.size())};
		Details.Append(Cut);
	}
}

namespace
{
	/** Lets a list shrink to what the last tick stored when its storage is far larger; its items are dropped. */
	template <typename TItem>
	void TrimList(TArray<TItem>& List)
	{
		if (List.Max() > 2 * List.Num() + FBtTraceBuffer::SpareCapacity)
		{
			List.Empty(List.Num());
		}
	}
}

void FBtTraceBuffer::Trim(int32 RecentRecords)
{
	Records.Reallocate(RecentRecords);
	// The other lists follow, each by what it stored last tick: a list that a quiet tick still
	// fills keeps its storage.
	TrimList(TextSpans);
	if (Typed != nullptr)
	{
		Typed->Trim();
	}
}

void FBtTraceBuffer::ResetDetails()
{
	TextSpans.Reset();
	if (!Details.IsEmpty())
	{
		Details.Reset();
	}
	if (Typed != nullptr)
	{
		Typed->Reset();
	}
}

void FBtTraceTypedDetails::Reset()
{
	Choices.Reset();
	Numbers.Reset();
	Accesses.Reset();
	Names.Reset();
	Hops.Reset();
}

void FBtTraceTypedDetails::Trim()
{
	TrimList(Choices);
	TrimList(Numbers);
	TrimList(Accesses);
	TrimList(Names);
	TrimList(Hops);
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

template <typename TDetail>
void UBtInstance::TraceAsText(const FBtTraceRecord& Record, const TDetail& Detail)
{
	const FBtScratchText Text;
	AppendTypedText(Detail, *Text);
	TraceEvents.Append(Record, Text->GetView());
}

template void UBtInstance::TraceAsText(const FBtTraceRecord& Record, const FBtTraceChoice& Detail);
template void UBtInstance::TraceAsText(const FBtTraceRecord& Record, const FBtTraceNumber& Detail);
template void UBtInstance::TraceAsText(const FBtTraceRecord& Record, const FName& Detail);

void UBtInstance::AppendTypedText(FName Name, FString& Out) const
{
	const FBtScratchText Text;
	Name.AppendString(*Text);
	Out.Append(BtTextLimits::Cut(Text->GetView(), BtTextLimits::TraceDetail));
}

void UBtInstance::AppendTypedText(const FBtTraceChoice& Choice, FString& Out) const
{
	const FBtScratchText Text;
	BtTraceDetailText::AppendChoice(*Text, Choice);
	Out.Append(CutDecision(*Text));
}

void UBtInstance::AppendTypedText(const FBtTraceNumber& Number, FString& Out) const
{
	const FBtScratchText Text;
	BtTraceDetailText::AppendNumber(*Text, Number);
	Out.Append(CutDecision(*Text));
}

void UBtInstance::MakeAccessText(const FBtTraceAccess& Access, FStringView ValueText, FBtTraceAccessText& Out) const
{
	AppendRouteText(Access.Route, *Out.Description);
	BtTraceDetailText::AppendValue(*Out.Value, Access.Value, ValueText);
	BtTraceDetailText::AppendAccess(*Out.Detail, Access.CallKind, Out.Description->GetView(), Out.Value->GetView());
}

void UBtInstance::AppendTypedTraceDetail(const FBtTraceRecord& Record, FString& Out) const
{
	switch (Record.Form)
	{
	case EBtTraceDetail::Choice:
		AppendTypedText(TraceEvents.Typed->Choices[Record.Detail], Out);
		return;
	case EBtTraceDetail::Number:
		AppendTypedText(TraceEvents.Typed->Numbers[Record.Detail], Out);
		return;
	case EBtTraceDetail::Name:
		AppendTypedText(TraceEvents.Typed->Names[Record.Detail], Out);
		return;
	case EBtTraceDetail::Access:
	{
		const FBtTraceAccess& Access = TraceEvents.Typed->Accesses[Record.Detail];
		FBtTraceAccessText Text;
		MakeAccessText(Access, TraceEvents.Text(Access.Value.Text), Text);
		Out.Append(BtTextLimits::Cut(Text.Detail->GetView(), BtTextLimits::TraceDetail));
		return;
	}
	case EBtTraceDetail::None:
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
	return IsInGameThread() ? TraceEvents.DroppedTraceEvents() : 0;
}
