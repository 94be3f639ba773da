// The instance's state groups, each with its own operations: the per-tick trace buffer, the callback queue, the resource table and the seeded random stream.
#pragma once

#include "CoreMinimal.h"
#include "Containers/StringView.h"
#include "BtTypes.h"

#include <algorithm>
#include <concepts>
#include <memory>
#include <utility>

/** How a record's detail is kept: none, its text, or the values the text is made of, formatted only when the trace is read. */
enum class EBtTraceDetail : uint8
{
	/** No detail; the record's detail index is not set. */
	None,
	/** A text, in the buffer's Details, placed by TextSpans. */
	Text,
	/** A random control's choice, in Choices. */
	Choice,
	/** One number in a fixed format, in Numbers. */
	Number,
	/** A provider read or write, in Accesses. */
	Access,
	/** A name (a guard's class, a resource), in Names: a name's text never changes. */
	Name,
};

/**
 * One record of the per-tick trace as the instance stores it, in 16 bytes. The tick number, game
 * time and instance identifier are the same for every record of one tick, so they are not repeated.
 */
struct FBtTraceRecord
{
	int64 Activation = 0;
	/** A compiled definition has at most 4096 occurrences; -1 for none. */
	int16 Occurrence = -1;
	// Kind and Form side by side: a record whose kind is fixed at its call site sets both in one store.
	EBtTraceKind Kind = EBtTraceKind::Enter;
	EBtTraceDetail Form = EBtTraceDetail::None;
	EBtResult Result = EBtResult::Running;
	EBtExitReason Reason = EBtExitReason::Succeeded;
	/** The detail's index in TextSpans or in its typed list; set only when Form is not None. */
	uint16 Detail = 0;

	/** The record of an event of the occurrence's activation (occurrence -1 and activation 0 for none), before the buffer adds its detail. */
	static FBtTraceRecord Make(int64 Activation, int32 Occurrence, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason)
	{
		FBtTraceRecord Record;
		Record.Activation = Activation;
		Record.Occurrence = int16(Occurrence);
		Record.Kind = Kind;
		Record.Result = Result;
		Record.Reason = Reason;
		return Record;
	}
};

/** Where a text detail lies in the buffer's Details. */
struct FBtTraceTextSpan
{
	int32 Offset = 0;
	int32 Length = 0;
};

/** A random control's choice: "draw=%.9g total=%.9g weight=%.9g child=%d:%s". */
struct FBtTraceChoice
{
	double Draw = 0.0;
	double Total = 0.0;
	double Weight = 0.0;
	int32 Child = 0;
	/** The child's label, shown only when the child has a declaration. */
	FName Label;
	bool bLabeled = false;
};

/** One number and the printf format it is shown with (a literal that outlives the trace). */
struct FBtTraceNumber
{
	double Value = 0.0;
	const char* Format = "";
};

/** One hop of a forwarded resolution: the calling frame, its activation and the parameter. */
struct FBtTraceHop
{
	int64 Activation = 0;
	int32 Frame = 0;
	FName Parameter;
};

/** A provider resolution as the trace keeps it: its hops, then the concrete provider's class or why it failed. */
struct FBtTraceRoute
{
	/** The hops, in the buffer's Hops. */
	int32 FirstHop = 0;
	int32 NumHops = 0;
	/** The concrete provider's class name, when the resolution reached one. */
	FName ProviderClass;
	/** The failure shown after the hops (a literal); null when a provider was reached. */
	const TCHAR* Failure = nullptr;
};

/** How a traced provider value is kept. */
enum class EBtTraceValueForm : uint8
{
	/** A literal ("Read failed", "Clear actor"). */
	Literal,
	/** Text made when recorded, since it depends on an object's state; in Details. */
	Text,
	Bool,
	Integer,
	/** "%f" of Numbers[0]. */
	Float,
	/** "X=%3.3f Y=%3.3f Z=%3.3f" of Numbers. */
	Vector,
	Name,
};

/** A traced provider value: what its text is made of. */
struct FBtTraceValue
{
	/** The number, the vector's components, or the integer or truth as a number. */
	double Numbers[3] = {};
	FName Name;
	const TCHAR* Literal = TEXT("");
	/** A Text value's place in Details. */
	FBtTraceTextSpan Text;
	EBtTraceValueForm Form = EBtTraceValueForm::Literal;
};

/** A provider read or write: "<call kind>: <route> = <value>". */
struct FBtTraceAccess
{
	FBtTraceAccess() = default;
	/** Spelled out so that the access can be built in place in its list by every compiler. */
	FBtTraceAccess(const FBtTraceRoute& InRoute, const FBtTraceValue& InValue, EBtTraceKind InCallKind) : Route(InRoute), Value(InValue), CallKind(InCallKind) {}

	FBtTraceRoute Route;
	FBtTraceValue Value;
	/** The kind of the callback that made the access. */
	EBtTraceKind CallKind = EBtTraceKind::Enter;
};

/** The typed details of this tick's records, each list in record order, and the hops staged for them. */
struct FBtTraceTypedDetails
{
	TArray<FBtTraceChoice> Choices;
	TArray<FBtTraceNumber> Numbers;
	TArray<FBtTraceAccess> Accesses;
	TArray<FName> Names;
	/** The hops of the resolutions made this tick, in the order they were taken. */
	TArray<FBtTraceHop> Hops;

	void Reset();
	/** Lets each list whose storage far exceeds what the last tick stored shrink to that; before Reset. */
	void Trim();
};

/**
 * This tick's records, in storage that keeps its size across ticks and grows by doubling, never
 * past the per-tick bound. One counter bounds every append: the room left in the storage. Past
 * the bound it goes on down, and then counts the records dropped, so that a dropped record costs
 * no more than the check.
 */
class FBtTraceRecordList
{
public:
	FBtTraceRecordList() = default;
	FBtTraceRecordList(const FBtTraceRecordList&) = delete;
	FBtTraceRecordList& operator=(const FBtTraceRecordList&) = delete;

	int32 Num() const { return int32(End - Storage.get()); }
	/** The records the storage has room for. */
	int32 Max() const { return Capacity; }
	bool IsEmpty() const { return End == Storage.get(); }
	bool IsValidIndex(int32 Index) const { return uint32(Index) < uint32(Num()); }
	const FBtTraceRecord& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return Storage[Index];
	}
	const FBtTraceRecord* GetData() const { return Storage.get(); }
	const FBtTraceRecord* begin() const { return Storage.get(); }
	const FBtTraceRecord* end() const { return End; }
	/** Records that came past the per-tick bound since the list was last emptied. */
	int32 Dropped() const { return Room < 0 ? -Room : 0; }

private:
	friend struct FBtTraceBuffer;

	/** Counts one more record down from Room; false once the storage holds Bound records. Inline: every callback is traced. */
	bool Claim(int32 Bound)
	{
		if (KX_LIKELY(--Room >= 0))
		{
			return true;
		}
		if (Capacity == Bound)
		{
			return false;
		}
		Grow(Bound);
		return true;
	}
	/** Storage for twice as many records, at most Bound, with the stored ones moved over. */
	void Grow(int32 Bound);
	/** Drops the records and replaces the storage with room for exactly NewCapacity (none for 0). */
	void Reallocate(int32 NewCapacity);
	void Reset()
	{
		End = Storage.get();
		Room = Capacity;
	}

	/** Releases raw storage; a record needs no destruction. */
	struct FReleaseStorage
	{
		void operator()(FBtTraceRecord* Records) const { ::operator delete(Records); }
	};
	/** Storage for Count records, left unwritten. */
	static FBtTraceRecord* AllocateStorage(int32 Count);

	/** Raw storage: a slot is written field by field when a record is stored, never before. */
	std::unique_ptr<FBtTraceRecord[], FReleaseStorage> Storage;
	/** The next free slot. */
	FBtTraceRecord* End = nullptr;
	/** Free slots left; below zero, minus the records dropped since the storage was full at the bound. */
	int32 Room = 0;
	int32 Capacity = 0;
};

/** This tick's trace, stored compactly; all its lists keep their capacity across ticks. */
struct FBtTraceBuffer
{
	static constexpr int32 MaxRecordsPerTick = 256;
	/** Room below which a list of the buffer is never trimmed: reallocating it would cost more than it frees. */
	static constexpr int32 SpareCapacity = 16;

	/** This tick's records, at most 256; what is the same for every record of a tick is not repeated. */
	FBtTraceRecordList Records;
	/** The text details of all records, one after another. */
	FString Details;
	/** Where each text detail lies in Details, in record order. */
	TArray<FBtTraceTextSpan> TextSpans;
	/** The typed details; made with the first of them, since many instances never record one. */
	std::unique_ptr<FBtTraceTypedDetails> Typed;
	/** Records of the tick before the last one; trimming keeps room for the larger of the two. */
	int32 EarlierTickRecords = 0;

	/** Records of this tick that did not fit. */
	int32 DroppedTraceEvents() const { return Records.Dropped(); }

	/**
	 * Stores the record (its occurrence, activation, kind, result and reason) and its detail; past
	 * the per-tick bound it only counts it as dropped. Inline: every callback is traced.
	 */
	void Append(const FBtTraceRecord& Record, FStringView Detail)
	{
		if (Detail.empty())
		{
			Add(Record, EBtTraceDetail::None);
			return;
		}
		if (FBtTraceRecord* const Added = Add(Record, EBtTraceDetail::Text))
		{
			AppendText(*Added, Detail);
		}
	}
	/** Stores the record with a typed detail; the detail's text is made when the trace is read. */
	void Append(const FBtTraceRecord& Record, const FBtTraceChoice& Choice) { AppendTyped(Record, EBtTraceDetail::Choice, &FBtTraceTypedDetails::Choices, Choice); }
	void Append(const FBtTraceRecord& Record, const FBtTraceNumber& Number) { AppendTyped(Record, EBtTraceDetail::Number, &FBtTraceTypedDetails::Numbers, Number); }
	/** Exactly an FName: a text literal stays a text detail rather than becoming a name. */
	template <std::same_as<FName> TName>
	void Append(const FBtTraceRecord& Record, TName Name) { AppendTyped(Record, EBtTraceDetail::Name, &FBtTraceTypedDetails::Names, Name); }
	/** A provider access, made of its parts where it is stored; ValueText is the value's text when its form is Text. */
	void Append(const FBtTraceRecord& Record, EBtTraceKind CallKind, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText)
	{
		if (FBtTraceRecord* const Added = Add(Record, EBtTraceDetail::Access))
		{
			AppendAccess(*Added, CallKind, Route, Value, ValueText);
			return;
		}
		ForgetHops(Route);
	}
	/** A text detail as stored; empty without detail and for a typed one, whose text the instance makes (AppendTraceDetail). */
	FStringView Detail(const FBtTraceRecord& Record) const { return Record.Form == EBtTraceDetail::Text ? Text(TextSpans[Record.Detail]) : FStringView(); }
	FStringView Text(const FBtTraceTextSpan& Span) const { return Details.GetView().substr(size_t(Span.Offset), size_t(Span.Length)); }
	/** The typed details, made when first needed. */
	FBtTraceTypedDetails& TypedDetails()
	{
		if (KX_UNLIKELY(Typed == nullptr))
		{
			Typed = std::make_unique<FBtTraceTypedDetails>();
		}
		return *Typed;
	}
	/** Drops the hops a resolution staged, when nothing was stored after them. */
	void ForgetHops(const FBtTraceRoute& Route)
	{
		if (Route.NumHops > 0 && Route.FirstHop + Route.NumHops == Typed->Hops.Num())
		{
			Typed->Hops.SetNum(Route.FirstHop);
		}
	}
	/**
	 * Empties the buffer for the next tick, letting its storage shrink back after a tick that
	 * recorded far more than the ticks since. Inline: every tick begins with it.
	 */
	void BeginTick()
	{
		// The storage keeps the room of its largest tick; one outlier (the tick that enters a whole
		// tree, say) must not hold that room for good. Two ticks of history let a trace that
		// alternates between two sizes keep room for the larger one, so trimming reallocates once
		// after a change of pattern and never in a steady state.
		const int32 LastTickRecords = Records.Num();
		const int32 RecentRecords = std::max(LastTickRecords, EarlierTickRecords);
		EarlierTickRecords = LastTickRecords;
		if (KX_UNLIKELY(Records.Max() > 2 * RecentRecords + SpareCapacity))
		{
			Trim(RecentRecords);
		}
		Reset();
	}
	/** Empties the records and their details and zeroes the drop count; the storage stays. */
	void Reset()
	{
		Records.Reset();
		// Most ticks store no detail: the calls that empty the details are skipped then.
		if (!TextSpans.IsEmpty() || !Details.IsEmpty() || Typed != nullptr)
		{
			ResetDetails();
		}
	}

private:
	/** Reallocates the records' storage for RecentRecords, and lets each detail list shrink by what it stored last tick. */
	void Trim(int32 RecentRecords);
	void ResetDetails();
	/**
	 * Stores the record's own fields with the detail's form: the detail index is left to the
	 * caller, and unset when there is none. Null past the per-tick bound, where the record only
	 * counts as dropped.
	 */
	FBtTraceRecord* Add(const FBtTraceRecord& Record, EBtTraceDetail Form)
	{
		if (!Records.Claim(MaxRecordsPerTick))
		{
			return nullptr;
		}
		FBtTraceRecord* const Slot = Records.End++;
		Slot->Activation = Record.Activation;
		Slot->Occurrence = Record.Occurrence;
		Slot->Kind = Record.Kind;
		Slot->Form = Form;
		Slot->Result = Record.Result;
		Slot->Reason = Record.Reason;
		return Slot;
	}
	/** Stores the detail, cut to its first 512 characters, after those of the earlier records. */
	void AppendText(FBtTraceRecord& Record, FStringView Detail);
	/** Stores the access of a record stored with the form Access. */
	void AppendAccess(FBtTraceRecord& Record, EBtTraceKind CallKind, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText);

	template <typename TDetail>
	void AppendTyped(const FBtTraceRecord& Record, EBtTraceDetail Form, TArray<TDetail> FBtTraceTypedDetails::*ListMember, const TDetail& Detail)
	{
		if (FBtTraceRecord* const Added = Add(Record, Form))
		{
			TArray<TDetail>& List = TypedDetails().*ListMember;
			Added->Detail = uint16(List.Num());
			List.Add(Detail);
		}
	}
};

/** Everything that reaches the tree from outside the current evaluation, applied at a fixed point of the next tick. */
struct FBtCallbackQueue
{
	static constexpr int32 MaxCallbacks = 4096;
	static constexpr int32 MaxEventsPerTick = 256;

	/** Completions, acknowledgements and events queued since the last tick took its batch. */
	TArray<FBtQueuedCallback> Callbacks;
	/** The batch this tick delivers; swapped with Callbacks, so both keep their capacity. */
	TArray<FBtQueuedCallback> EventBatch;
	/** Events accepted since the last tick; at most 256. */
	int32 QueuedEventCount = 0;

	bool IsFull() const { return Callbacks.Num() >= MaxCallbacks; }
	bool HasRoomForEvent() const { return QueuedEventCount < MaxEventsPerTick && !IsFull(); }
	void AddAnswer(const FBtActivationToken& Token, EBtResult Result, bool bAcknowledge);
	void AddEvent(const FBtEvent& Event);
	/** Everything queued since the last tick becomes this tick's batch; the previous batch is dropped. */
	void TakeBatch()
	{
		EventBatch.Reset();
		std::swap(EventBatch, Callbacks);
		QueuedEventCount = 0;
	}
	/** Drops what is queued and the batch; the storage stays. */
	void Reset();
};

/** The names claimed inside one instance: each is held by at most one activation, from its claim in Enter until it has exited. */
struct FBtResourceTable
{
	/** Resource name -> the activation that holds it. */
	TMap<FName, FBtActivationToken> ResourceOwners;

	bool IsEmpty() const { return ResourceOwners.IsEmpty(); }
	/** Claims a free name for the claimant: null then; otherwise the holder, and nothing changes. */
	const FBtActivationToken* Claim(FName Resource, const FBtActivationToken& Claimant);
	/** Releases the name when this activation of the occurrence holds it; whether it did. */
	bool Release(FName Resource, int32 OccurrenceId, int64 Activation);
	void Reset() { ResourceOwners.Reset(); }
};

/** The instance's seeded random stream. */
struct FBtRandomStream
{
	/** The seed chosen at Initialize. */
	int32 InitialSeed = 0;
	/** The seed of the next draw. */
	int32 CurrentSeed = 0;

	/** Starts the stream over from the seed. */
	void Seed(uint32 InSeed)
	{
		InitialSeed = static_cast<int32>(InSeed);
		CurrentSeed = static_cast<int32>(InSeed);
	}
	/** Advances the stream once: the next number in [0, 1). */
	double Draw();
};
