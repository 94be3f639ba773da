#include "BtInstance.h"

#include "BtContext.h"
#include "BtControl.h"
#include "BtDefinition.h"
#include "BtNodeDefinition.h"
#include "BtRuntimeNode.h"
#include "BtTextLimits.h"
#include "GameFramework/Actor.h"
#include "Hash/CityHash.h"

#include <algorithm>
#include <cmath>

namespace
{
	const TCHAR* const InitializeReentryError = TEXT("Reset the instance before initialization; reentrant initialization is not allowed.");
	const TCHAR* const InitializeInputsError = TEXT("Initialization requires a compiled definition and a valid context.");
	const TCHAR* const ContextTakenError = TEXT("Context already belongs to another instance; share definitions, not mutable context.");
	const TCHAR* const NodeRejectedContextError = TEXT(": node rejected the context.");
	const TCHAR* const ResetRefusedError = TEXT("Cannot reset during callbacks or while work is owned; stop and await cleanup first.");

	constexpr int32 MinWorkPerTick = 1;
	constexpr int32 MaxWorkPerTickLimit = 1048576;
	/** Trace room below which the storage is never trimmed: reallocating it would cost more than it frees. */
	constexpr int32 TraceRecordsKeptRoom = 16;

	const FString& ElapsedTimeFault()
	{
		static const FString Message(TEXT("Tick requires finite, nonnegative elapsed game time."));
		return Message;
	}

	const FString& GlobalFailedFault()
	{
		static const FString Message(TEXT("Global task failed."));
		return Message;
	}

	const FString& WorkExhaustedFault()
	{
		static const FString Message(TEXT("Traversal/check work budget exhausted."));
		return Message;
	}

	/** The default random seed: the low 32 bits of CityHash64 over the identifier's words A, B, C, D, little-endian. */
	uint32 HashInstanceId(const FGuid& Id)
	{
		const uint32 Words[4] = {Id.A, Id.B, Id.C, Id.D};
		char Bytes[16];
		for (int32 Word = 0; Word < 4; ++Word)
		{
			for (int32 Byte = 0; Byte < 4; ++Byte)
			{
				Bytes[Word * 4 + Byte] = static_cast<char>((Words[Word] >> (8 * Byte)) & 0xFFu);
			}
		}
		return static_cast<uint32>(CityHash64(Bytes, sizeof(Bytes)) & 0xFFFFFFFFull);
	}

	/** Holds bInitializing for one Initialize, so that every way out clears it. */
	class FInitializingScope
	{
	public:
		explicit FInitializingScope(bool& bInFlag) : bFlag(bInFlag) { bFlag = true; }
		~FInitializingScope() { bFlag = false; }
		FInitializingScope(const FInitializingScope&) = delete;
		FInitializingScope& operator=(const FInitializingScope&) = delete;

	private:
		bool& bFlag;
	};
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool UBtInstance::Initialize(UBtDefinition* InDefinition, UBtContext* InContext)
{
	// Off the game thread nothing is touched, not even LastError: another thread must not write
	// state that the game thread reads.
	if (!IsInGameThread())
	{
		return false;
	}
	if (bInitialized || bInitializing || bUpdating)
	{
		LastError = InitializeReentryError;
		return false;
	}
	if (!IsValid(InDefinition) || !InDefinition->IsCompiled() || !HasEveryDeclaration(*InDefinition) || !IsValid(InContext))
	{
		LastError = InitializeInputsError;
		return false;
	}
	if (InContext->RuntimeOwner.IsValid())
	{
		LastError = ContextTakenError;
		return false;
	}

	const FInitializingScope InitializingScope(bInitializing);
	LastError.Reset();
	Definition = InDefinition;
	Context = InContext;
	Context->RuntimeOwner = this;

	InstanceId = FGuid::NewGuid();
	const uint32 Seed = RandomSeed != 0 ? static_cast<uint32>(RandomSeed) : HashInstanceId(InstanceId);
	RandomInitialSeed = static_cast<int32>(Seed);
	RandomCurrentSeed = static_cast<int32>(Seed);

	BoundOwner = Context->Owner;
	bHasBoundOwner = Context->Owner != nullptr;

	const TArray<FBtNodeOccurrence>& Table = Definition->GetOccurrences();
	const int32 OccurrenceCount = Table.Num();
	Occurrences = TArrayView<const FBtNodeOccurrence>(Table.GetData(), OccurrenceCount);
	Runtime.SetNum(OccurrenceCount);
	GlobalOccurrences = Definition->GetGlobalOccurrences();
	Nodes.Reserve(OccurrenceCount);

	for (int32 OccurrenceId = 0; OccurrenceId < OccurrenceCount; ++OccurrenceId)
	{
		const FBtNodeOccurrence& Occurrence = Occurrences[OccurrenceId];
		UClass* NodeClass = Occurrence.NodeClass.Get();
		// The instance is the node's outer: control operations find their instance through it.
		UBtRuntimeNode* Node = NewObject<UBtRuntimeNode>(this, NodeClass);
		// A class that can no longer be instantiated cannot take the context either.
		if (Node != nullptr)
		{
			Node->Context = Context;
			Node->Instance = this;
			Node->OccurrenceId = OccurrenceId;
			Nodes.Add(Node);
			// Read once: class defaults and sealed declarations do not change while the instance runs.
			const UBtControl* ControlDefault = Cast<UBtControl>(NodeClass->GetDefaultObject());
			FBtOccurrenceRuntime::FTraits& Traits = Runtime[OccurrenceId].Traits;
			Traits.bControl = ControlDefault != nullptr;
			Traits.bConcurrentChildren = ControlDefault != nullptr && ControlDefault->bConcurrentChildren;
			Traits.bUninterruptible = Occurrence.Definition->IsUninterruptible();
			Traits.bGuarded = !Occurrence.Definition->GetGuards().IsEmpty();
		}
		if (Node == nullptr || !Node->Initialize(Context))
		{
			LastError = Occurrence.Path + NodeRejectedContextError;
			ClearBindings();
			return false;
		}
	}

	bInitialized = true;
	State = EBtInstanceState::Stopped;
	return true;
}

bool UBtInstance::Start()
{
	if (!IsInGameThread() || !bInitialized || bUpdating || State != EBtInstanceState::Stopped)
	{
		return false;
	}
	ResetBranch(0);
	for (const int32 Global : GlobalOccurrences)
	{
		ResetBranch(Global);
	}
	Callbacks.Reset();
	QueuedEventCount = 0;
	LastError.Reset();
	State = EBtInstanceState::Running;
	// Debug capture: lifecycle snapshot after Start.
	return true;
}

EBtResult UBtInstance::Tick(double DeltaTime)
{
	// 1. Refusals change nothing.
	if (!IsInGameThread() || !bInitialized || bUpdating || State == EBtInstanceState::Stopped)
	{
		return EBtResult::Failure;
	}

	// 2.
	bUpdating = true;
	// Debug capture: start the tick timer and prepare the per-node records (drop them when inactive).

	// 3-5.
	TrimTraceStorage();
	TraceRecords.Reset();
	TraceDetails.Reset();
	DroppedTraceEvents = 0;
	++TickNumber;
	WorkRemaining = std::clamp(MaxWorkPerTick, MinWorkPerTick, MaxWorkPerTickLimit);

	// 6-8. The clock advances only by accepted elapsed time.
	if (!std::isfinite(DeltaTime) || DeltaTime < 0.0 || !std::isfinite(GameTime + DeltaTime))
	{
		Fault(0, ElapsedTimeFault());
		DeltaTime = 0.0;
	}
	if (Context != nullptr)
	{
		Context->DeltaTime = DeltaTime;
	}
	GameTime += DeltaTime;
	if (HasActiveTree())
	{
		for (FBtOccurrenceRuntime& Record : Runtime)
		{
			if (Record.Phase == EBtPhase::Running)
			{
				Record.PendingDeltaTime += DeltaTime;
			}
		}
	}

	// 9. Everything queued since the last tick becomes this tick's batch; swapping keeps both buffers.
	EventBatch.Reset();
	std::swap(EventBatch, Callbacks);
	QueuedEventCount = 0;

	// 10. A completed root starts over.
	if (State == EBtInstanceState::Running && Runtime[0].Phase == EBtPhase::Complete)
	{
		ResetBranch(0);
	}

	// 11.
	if (IsOwnerInvalidated())
	{
		Stop(EBtExitReason::OwnerInvalidated);
	}

	// 12-14. Continuation checks, parents first.
	ApplyPendingStop();
	if (State == EBtInstanceState::Running)
	{
		for (const int32 Global : GlobalOccurrences)
		{
			CheckContinuation(Global);
		}
		CheckContinuation(0);
	}
	ApplyPendingStop();

	// 15-16. Completions, acknowledgements and events queued since the last tick, then cleanup.
	DeliverBatch();

	// 17-18. Status checks see the delivered results.
	if (State == EBtInstanceState::Running)
	{
		for (const int32 Global : GlobalOccurrences)
		{
			CheckBranchStatus(Global);
		}
		CheckBranchStatus(0);
	}
	PumpAllStops();
	ApplyPendingStop();

	// 19. Globals run beside the root; a failing global ends the tree.
	for (const int32 Global : GlobalOccurrences)
	{
		if (State != EBtInstanceState::Running)
		{
			break;
		}
		// Debug capture: time this evaluation.
		const EBtResult GlobalResult = Evaluate(Global, true);
		const FBtOccurrenceRuntime& GlobalRecord = Runtime[Global];
		if (GlobalResult == EBtResult::Failure || (GlobalRecord.Phase == EBtPhase::Stopping && GlobalRecord.Result == EBtResult::Failure))
		{
			Fault(Global, GlobalFailedFault());
		}
	}

	// 20.
	ApplyPendingStop();
	EBtResult Result = EBtResult::Running;
	if (State == EBtInstanceState::Running)
	{
		// Debug capture: time this evaluation.
		Result = Evaluate(0, true);
	}
	ApplyPendingStop();
	PumpAllStops();

	// 21-22.
	if (State == EBtInstanceState::Stopping && !HasActiveWork())
	{
		State = EBtInstanceState::Stopped;
	}
	if (State == EBtInstanceState::Running)
	{
		if (Runtime[0].Phase == EBtPhase::Complete)
		{
			Result = Runtime[0].Result;
		}
	}
	else
	{
		Result = EBtResult::Failure;
	}

	// 23. Debug capture: snapshot with the tick's elapsed milliseconds, at the end of the tick.

	// 24.
	bUpdating = false;
	return Result;
}

void UBtInstance::Stop(EBtExitReason Reason)
{
	if (!IsInGameThread() || !bInitialized)
	{
		return;
	}
	StopReason = Reason;
	bStopPending = true;
	if (State != EBtInstanceState::Faulted)
	{
		State = EBtInstanceState::Stopping;
	}
	if (bUpdating)
	{
		// The running Tick applies it at its next stage.
		return;
	}
	bUpdating = true;
	ApplyPendingStop();
	if (!HasActiveWork() && State != EBtInstanceState::Faulted)
	{
		State = EBtInstanceState::Stopped;
	}
	// Debug capture: lifecycle snapshot after an immediate Stop.
	bUpdating = false;
}

void UBtInstance::Reset()
{
	if (!IsInGameThread())
	{
		return;
	}
	if (bInitializing || bUpdating || HasActiveWork())
	{
		LastError = ResetRefusedError;
		return;
	}
	ClearBindings();
	LastError.Reset();
}

void UBtInstance::ClearBindings()
{
	for (UBtRuntimeNode* Node : Nodes)
	{
		if (Node != nullptr)
		{
			Node->Instance.Reset();
			Node->Context = nullptr;
			Node->OccurrenceId = -1;
		}
	}
	Nodes.Reset();
	GlobalOccurrences.Reset();

	Runtime.Reset();
	Occurrences = TArrayView<const FBtNodeOccurrence>();
	RetainedOccurrences.Empty();
	StoppingCount = 0;

	// No callback runs during a teardown, so no provider call is interrupted. Serials keep
	// counting, so a context issued before the teardown never matches a later call.
	CurrentCall = FBtProviderCallFrame{0, -1, 0, false, CurrentCall.Kind};

	Callbacks.Reset();
	EventBatch.Reset();
	QueuedEventCount = 0;
	ResourceOwners.Reset();
	TraceRecords.Reset();
	TraceDetails.Reset();
	DroppedTraceEvents = 0;
	// Debug capture: drop the per-node records and replace the snapshot with an empty one.

	InstanceId.Invalidate();
	State = EBtInstanceState::Uninitialized;
	bStopPending = false;
	GameTime = 0.0;
	BoundOwner.Reset();
	bHasBoundOwner = false;

	if (Context != nullptr && Context->RuntimeOwner.Get() == this)
	{
		Context->RuntimeOwner.Reset();
	}
	Context = nullptr;
	Definition = nullptr;
	bInitialized = false;
}

// ---------------------------------------------------------------------------------------------
// Faults, work budget and trace

void UBtInstance::Fault(int32 OccurrenceId, const FString& Message)
{
	if (State == EBtInstanceState::Faulted)
	{
		return;
	}
	LastError = GetOccurrencePath(OccurrenceId);
	LastError += TEXT(": ");
	LastError += Message;
	State = EBtInstanceState::Faulted;
	StopReason = EBtExitReason::Faulted;
	bStopPending = true;
	Trace(OccurrenceId, EBtTraceKind::Fault, EBtResult::Failure, EBtExitReason::Faulted, LastError.GetView());
}

bool UBtInstance::FaultWorkExhausted(int32 OccurrenceId)
{
	Fault(OccurrenceId, WorkExhaustedFault());
	return false;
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

// ---------------------------------------------------------------------------------------------
// Helpers

const FString& UBtInstance::GetOccurrencePath(int32 OccurrenceId) const
{
	static const FString NoPath;
	// The table is empty while unbound, and outlives a collected definition in its retained copy.
	return IsValidOccurrence(OccurrenceId) ? GetOccurrence(OccurrenceId).Path : NoPath;
}

bool UBtInstance::HasActiveTree() const
{
	if (IsActive(0))
	{
		return true;
	}
	for (const int32 Global : GlobalOccurrences)
	{
		if (IsActive(Global))
		{
			return true;
		}
	}
	return false;
}

bool UBtInstance::IsOwnerInvalidated() const
{
	if (!bHasBoundOwner)
	{
		return false;
	}
	const UObject* Owner = BoundOwner.Get();
	if (Owner == nullptr || !IsValid(Context) || Context->Owner != Owner)
	{
		return true;
	}
	const AActor* Actor = Cast<AActor>(Owner);
	return Actor != nullptr && Actor->IsActorBeingDestroyed();
}

// ---------------------------------------------------------------------------------------------
// Queries

bool UBtInstance::HasActiveWork() const
{
	if (!IsInGameThread())
	{
		return false;
	}
	for (const FBtOccurrenceRuntime& Record : Runtime)
	{
		if (IsActivePhase(Record.Phase))
		{
			return true;
		}
	}
	return false;
}

bool UBtInstance::IsInitialized() const
{
	return IsInGameThread() && bInitialized;
}

bool UBtInstance::IsUpdating() const
{
	return IsInGameThread() && (bUpdating || bInitializing);
}

EBtInstanceState UBtInstance::GetState() const
{
	return IsInGameThread() ? State : EBtInstanceState::Uninitialized;
}

int64 UBtInstance::GetTickNumber() const
{
	return IsInGameThread() ? TickNumber : 0;
}

double UBtInstance::GetGameTime() const
{
	return IsInGameThread() ? GameTime : 0.0;
}

FString UBtInstance::GetLastError() const
{
	return IsInGameThread() ? LastError : FString();
}

UBtDefinition* UBtInstance::GetDefinition() const
{
	return IsInGameThread() ? Definition : nullptr;
}

UBtContext* UBtInstance::GetContext() const
{
	return IsInGameThread() ? Context : nullptr;
}

int32 UBtInstance::GetNodeCount() const
{
	return IsInGameThread() ? Nodes.Num() : 0;
}

UBtRuntimeNode* UBtInstance::GetNode(int32 OccurrenceId) const
{
	return IsInGameThread() && Nodes.IsValidIndex(OccurrenceId) ? Nodes[OccurrenceId] : nullptr;
}

EBtPhase UBtInstance::GetPhase(int32 OccurrenceId) const
{
	return IsInGameThread() && IsValidOccurrence(OccurrenceId) ? Runtime[OccurrenceId].Phase : EBtPhase::Inactive;
}

EBtResult UBtInstance::GetResult(int32 OccurrenceId) const
{
	return IsInGameThread() && IsValidOccurrence(OccurrenceId) ? Runtime[OccurrenceId].Result : EBtResult::Failure;
}

FBtActivationToken UBtInstance::GetActivationToken(int32 OccurrenceId) const
{
	FBtActivationToken Token;
	if (IsInGameThread() && IsValidOccurrence(OccurrenceId))
	{
		Token.Instance = InstanceId;
		Token.Occurrence = OccurrenceId;
		Token.Activation = Runtime[OccurrenceId].Activation;
	}
	return Token;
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

