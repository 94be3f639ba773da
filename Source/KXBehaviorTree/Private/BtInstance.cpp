// The instance's lifecycle, tick loop and queries; Tick is the one place that orders the stages of a tick.
#include "BtInstance.h"

#include "BtContext.h"
#include "BtControl.h"
#include "BtDefinition.h"
#include "BtNodeDefinition.h"
#include "BtRuntimeNode.h"
#include "Compiler/BtDefinitionCompiler.h"
#include "Executor/BtChildWalk.h"
#include "Executor/BtProviderCallScope.h"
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
	const TCHAR* const ElapsedTimeError = TEXT("Tick requires finite, nonnegative elapsed game time.");
	const TCHAR* const GlobalFailedError = TEXT("Global task failed.");
	const TCHAR* const WorkExhaustedError = TEXT("Traversal/check work budget exhausted.");

	constexpr int32 MinWorkPerTick = 1;
	constexpr int32 MaxWorkPerTickLimit = 1048576;

	/** The default random seed: the low 32 bits of CityHash64 over the identifier's words A, B, C, D, little-endian. */
	uint32 HashInstanceId(const FGuid& Id)
	{
		const uint32 Words[4] = {Id.A, Id.B, Id.C, Id.D};
		char Bytes[16];
		for (int32 Word = 0; Word < 4; ++Word)
		{
			for (int32 Byte = 0; Byte < 4; ++Byte)
			{
				// Shifting instead of copying memory gives the same bytes on any machine: the word
				// 0x11223344 is stored as 44, 33, 22, 11.
				Bytes[Word * 4 + Byte] = static_cast<char>((Words[Word] >> (8 * Byte)) & 0xFFu);
			}
		}
		return static_cast<uint32>(CityHash64(Bytes, sizeof(Bytes)) & 0xFFFFFFFFull);
	}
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

	const TGuardValue<bool> Initializing(bInitializing, true);
	LastError.Reset();
	Definition = InDefinition;
	Context = InContext;
	Context->RuntimeOwner = this;

	InstanceId = FGuid::NewGuid();
	const uint32 Seed = RandomSeed != 0 ? static_cast<uint32>(RandomSeed) : HashInstanceId(InstanceId);
	RandomStream.Seed(Seed);

	BoundOwner = Context->Owner;
	bHasBoundOwner = Context->Owner != nullptr;
	bBoundOwnerIsActor = Cast<AActor>(Context->Owner) != nullptr;

	const TArray<FBtNodeOccurrence>& Table = Definition->GetOccurrences();
	const int32 OccurrenceCount = Table.Num();
	Occurrences = TArrayView<const FBtNodeOccurrence>(Table.GetData(), OccurrenceCount);
	Runtime.SetNum(OccurrenceCount);
	static_assert(FBtDefinitionCompiler::MaxOccurrences <= INT16_MAX, "the child counted last is kept in 16 bits");
	LastCountedChildren.SetNum(OccurrenceCount);
	GlobalOccurrences = TArrayView<const int32>(Definition->GlobalOccurrences.GetData(), Definition->GlobalOccurrences.Num());
	Nodes.Reserve(OccurrenceCount);
	bHasUninterruptible = false;

	for (int32 OccurrenceId = 0; OccurrenceId < OccurrenceCount; ++OccurrenceId)
	{
		if (!CreateNode(OccurrenceId))
		{
			ClearBindings();
			return false;
		}
	}

	bInitialized = true;
	State = EBtInstanceState::Stopped;
	return true;
}

bool UBtInstance::CreateNode(int32 OccurrenceId)
{
	const FBtNodeOccurrence& Occurrence = UncheckedOccurrence(OccurrenceId);
	UClass* NodeClass = Occurrence.NodeClass.Get();
	// The instance is the node's outer: control operations find their instance through it.
	UBtRuntimeNode* Node = NewObject<UBtRuntimeNode>(this, NodeClass);
	// A class that can no longer be instantiated cannot take the context either.
	if (Node != nullptr)
	{
		Node->OccurrenceId = OccurrenceId;
		Nodes.Add(Node);
		// Read once: class defaults and sealed declarations do not change while the instance runs.
		const UBtControl* ControlDefault = Cast<UBtControl>(NodeClass->GetDefaultObject());
		FBtOccurrenceRuntime::FTraits& Traits = UncheckedRecord(OccurrenceId).Traits;
		Traits.bControl = ControlDefault != nullptr;
		Traits.bConcurrentChildren = ControlDefault != nullptr && ControlDefault->bConcurrentChildren;
		Traits.bUninterruptible = Occurrence.Definition->IsUninterruptible();
		bHasUninterruptible = bHasUninterruptible || Traits.bUninterruptible;
		Traits.bGuarded = !Occurrence.Definition->GetGuards().IsEmpty();
	}
	const bool bAccepted = Node != nullptr && Node->Initialize(Context);
	// A collection inside the node's Initialize that took what the instance uses faulted it, and
	// may have moved the table: nothing read before the call is read again.
	if (State == EBtInstanceState::Faulted)
	{
		return false;
	}
	if (!bAccepted)
	{
		LastError = GetOccurrencePath(OccurrenceId) + NodeRejectedContextError;
		return false;
	}
	return true;
}

bool UBtInstance::Start()
{
	if (!IsInGameThread() || !bInitialized || bUpdating || State != EBtInstanceState::Stopped)
	{
		return false;
	}
	ResetBranch(0);
	for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
	{
		const int32 Global = GlobalOccurrences[GlobalIndex];
		ResetBranch(Global);
	}
	Queue.Reset();
	LastError.Reset();
	State = EBtInstanceState::Running;
	if (KX_UNLIKELY(HasDebugWork()))
	{
		CaptureDebugSnapshot(0.0);
	}
	return true;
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
	if (KX_UNLIKELY(HasDebugWork()))
	{
		FollowDebugCapture();
	}
	const TGuardValue<bool> Updating(bUpdating, true);
	ApplyPendingStop();
	if (!HasActiveWork() && State != EBtInstanceState::Faulted)
	{
		State = EBtInstanceState::Stopped;
	}
	if (KX_UNLIKELY(HasDebugWork()))
	{
		CaptureDebugSnapshot(0.0);
	}
}

// The way out of Faulted as well as Stopped. It is refused while work is owned, since the records
// that track that work would be lost.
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
			Node->OccurrenceId = -1;
		}
	}
	Nodes.Reset();
	GlobalOccurrences = TArrayView<const int32>();

	Runtime.Reset();
	LastCountedChildren.Reset();
	Occurrences = TArrayView<const FBtNodeOccurrence>();
	Retained.reset();
	StoppingCount = 0;

	// No callback runs during a teardown, so no provider call is interrupted. Serials keep
	// counting, so a context issued before the teardown never matches a later call.
	CurrentCall = FBtProviderCallFrame{0, -1, 0, false, CurrentCall.Kind};

	Queue.Reset();
	Resources.Reset();
	TraceEvents.Reset();
	ResetDebugCapture();

	InstanceId.Invalidate();
	State = EBtInstanceState::Uninitialized;
	bStopPending = false;
	bNodesCollected = false;
	GameTime = 0.0;
	BoundOwner.Reset();
	bHasBoundOwner = false;
	bBoundOwnerIsActor = false;

	if (Context != nullptr && Context->RuntimeOwner.Get() == this)
	{
		Context->RuntimeOwner.Reset();
	}
	Context = nullptr;
	Definition = nullptr;
	bInitialized = false;
}

// ---------------------------------------------------------------------------------------------
// Tick loop

// The stages of one tick, each run once per accepted Tick in the order Tick lists them.

inline void UBtInstance::BeginTick()
{
	bUpdating = true;
	// Records left from capture that has ended are dropped here too.
	if (KX_UNLIKELY(HasDebugWork()))
	{
		BeginDebugTick();
	}
	TraceEvents.BeginTick();
	++TickNumber;
	WorkRemaining = std::clamp(MaxWorkPerTick, MinWorkPerTick, MaxWorkPerTickLimit);
}

inline void UBtInstance::AdvanceClock(double DeltaTime)
{
	// The clock advances only by accepted elapsed time.
	if (!std::isfinite(DeltaTime) || DeltaTime < 0.0 || !std::isfinite(GameTime + DeltaTime))
	{
		Fault(0, ElapsedTimeError);
		DeltaTime = 0.0;
	}
	if (Context != nullptr)
	{
		Context->DeltaTime = DeltaTime;
	}
	GameTime += DeltaTime;
	for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
	{
		const int32 Global = GlobalOccurrences[GlobalIndex];
		if (IsActive(Global))
		{
			AdvanceBranchClock(Global, DeltaTime);
		}
	}
	if (IsActive(0))
	{
		AdvanceBranchClock(0, DeltaTime);
	}
}

void UBtInstance::AdvanceBranchClock(int32 OccurrenceId, double DeltaTime)
{
	// Only a running parent enters children, and a parent exits only after its children, so the
	// active occurrences are the active children of active ones, which the counts find. Nothing
	// runs a callback here, so the table cannot move.
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	if (Record.Phase == EBtPhase::Running)
	{
		Record.PendingDeltaTime += DeltaTime;
	}
	ForEachActiveChild(OccurrenceId, [this, DeltaTime](int32 Child) { AdvanceBranchClock(Child, DeltaTime); });
}

// The restart waits for the tick after completion, so the root's final phase and result can be
// read between ticks. Completed globals are not restarted here.
inline void UBtInstance::RestartCompletedRoot()
{
	if (State == EBtInstanceState::Running && CheckedRecord(0).Phase == EBtPhase::Complete)
	{
		ResetBranch(0);
	}
}

// Comes before the continuation checks, whose first step applies the stop, so a tree that lost its
// owner takes no further decisions this tick.
inline void UBtInstance::CheckOwner()
{
	if (IsOwnerInvalidated())
	{
		Stop(EBtExitReason::OwnerInvalidated);
	}
}

inline void UBtInstance::CheckContinuations()
{
	// Parents first; a failing branch is cancelled before its children are asked.
	if (State == EBtInstanceState::Running)
	{
		FBtProviderCallChain Calls(*this);
		for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
		{
			const int32 Global = GlobalOccurrences[GlobalIndex];
			CheckContinuation(Global, Calls);
		}
		CheckContinuation(0, Calls);
	}
}

inline void UBtInstance::CheckStatuses()
{
	// After the batch, so that status checks see the delivered results.
	if (State == EBtInstanceState::Running)
	{
		FBtProviderCallChain Calls(*this);
		for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
		{
			const int32 Global = GlobalOccurrences[GlobalIndex];
			CheckBranchStatus(Global, Calls);
		}
		CheckBranchStatus(0, Calls);
	}
}

inline void UBtInstance::EvaluateGlobals()
{
	// Globals run beside the root; a failing global ends the tree.
	for (int32 GlobalIndex = 0; GlobalIndex < GlobalOccurrences.Num(); ++GlobalIndex)
	{
		const int32 Global = GlobalOccurrences[GlobalIndex];
		if (State != EBtInstanceState::Running)
		{
			break;
		}
		const EBtResult GlobalResult = Evaluate(Global, true);
		const FBtOccurrenceRuntime& GlobalRecord = CheckedRecord(Global);
		if (GlobalResult == EBtResult::Failure || (GlobalRecord.Phase == EBtPhase::Stopping && GlobalRecord.Result == EBtResult::Failure))
		{
			Fault(Global, GlobalFailedError);
		}
	}
}

inline EBtResult UBtInstance::EvaluateRoot()
{
	return State == EBtInstanceState::Running ? Evaluate(0, true) : EBtResult::Running;
}

inline EBtResult UBtInstance::SettleState(EBtResult RootResult)
{
	// Faulted is left out on purpose of the rule: it does not settle into Stopped, even with no
	// work left.
	if (State == EBtInstanceState::Stopping && !HasActiveWork())
	{
		State = EBtInstanceState::Stopped;
	}
	if (State != EBtInstanceState::Running)
	{
		return EBtResult::Failure;
	}
	const FBtOccurrenceRuntime& Root = CheckedRecord(0);
	// The record is preferred because the pumping after evaluation may have completed the root
	// since RootResult was returned.
	return Root.Phase == EBtPhase::Complete ? Root.Result : RootResult;
}

inline void UBtInstance::EndTick()
{
	if (KX_UNLIKELY(HasDebugWork()))
	{
		EndDebugTick();
	}
	bUpdating = false;
}

EBtResult UBtInstance::Tick(double DeltaTime)
{
	// Refusals change nothing.
	if (!IsInGameThread() || !bInitialized || bUpdating || State == EBtInstanceState::Stopped)
	{
		return EBtResult::Failure;
	}

	// A stop that a stage requested, by Stop or by a fault, is applied before the next stage runs.
	BeginTick();
	AdvanceClock(DeltaTime);
	Queue.TakeBatch();
	RestartCompletedRoot();
	CheckOwner();
	ApplyPendingStop();
	CheckContinuations();
	ApplyPendingStop();
	// Each delivered event settles its own stop before the next entry is delivered.
	DeliverBatch();
	PumpAllStops();
	ApplyPendingStop();
	CheckStatuses();
	PumpAllStops();
	ApplyPendingStop();
	EvaluateGlobals();
	ApplyPendingStop();
	const EBtResult RootResult = EvaluateRoot();
	ApplyPendingStop();
	PumpAllStops();
	const EBtResult Result = SettleState(RootResult);
	EndTick();
	return Result;
}

// ---------------------------------------------------------------------------------------------
// Faults and the work budget

void UBtInstance::Fault(int32 OccurrenceId, FStringView Message)
{
	if (State == EBtInstanceState::Faulted)
	{
		return;
	}
	LastError = GetOccurrencePath(OccurrenceId);
	LastError += TEXT(": ");
	LastError.Append(Message);
	State = EBtInstanceState::Faulted;
	StopReason = EBtExitReason::Faulted;
	bStopPending = true;
	Trace(OccurrenceId, EBtTraceKind::Fault, EBtResult::Failure, EBtExitReason::Faulted, LastError.GetView());
}

bool UBtInstance::FaultWorkExhausted(int32 OccurrenceId)
{
	Fault(OccurrenceId, WorkExhaustedError);
	return false;
}

// ---------------------------------------------------------------------------------------------
// Helpers

const FString& UBtInstance::GetOccurrencePath(int32 OccurrenceId) const
{
	// Static because the method returns a reference, which must outlive the call.
	static const FString NoPath;
	// The table is empty while unbound, and outlives a collected definition in its retained copy.
	return IsValidOccurrence(OccurrenceId) ? UncheckedOccurrence(OccurrenceId).Path : NoPath;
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
	// The weak pointer yields the bound object or none, so the class read at Initialize still holds.
	return bBoundOwnerIsActor && static_cast<const AActor*>(Owner)->IsActorBeingDestroyed();
}

// ---------------------------------------------------------------------------------------------
// Queries

bool UBtInstance::HasActiveWork() const
{
	// Off the game thread, false means "not answered" rather than "no work".
	if (!IsInGameThread())
	{
		return false;
	}
	// Looks at all records, not just the roots, so work still owned deeper in a branch is found.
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
	// Also true during Initialize, when node callbacks run although no tick does.
	return IsInGameThread() && (bUpdating || bInitializing);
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
	// The occurrence id is the index, since nodes were created in table order.
	return IsInGameThread() && Nodes.IsValidIndex(OccurrenceId) ? Nodes[OccurrenceId] : nullptr;
}

EBtPhase UBtInstance::GetPhase(int32 OccurrenceId) const
{
	return IsInGameThread() && IsValidOccurrence(OccurrenceId) ? UncheckedRecord(OccurrenceId).Phase : EBtPhase::Inactive;
}

EBtResult UBtInstance::GetResult(int32 OccurrenceId) const
{
	// Failure is also the answer for an unknown id, so check the id first where the difference
	// matters.
	return IsInGameThread() && IsValidOccurrence(OccurrenceId) ? UncheckedRecord(OccurrenceId).Result : EBtResult::Failure;
}

FBtActivationToken UBtInstance::GetActivationToken(int32 OccurrenceId) const
{
	FBtActivationToken Token;
	if (IsInGameThread() && IsValidOccurrence(OccurrenceId))
	{
		// The identifier is renewed at each Initialize, so a token kept from an earlier binding
		// does not match a new one. An unknown id gives a default token.
		Token.Instance = InstanceId;
		Token.Occurrence = OccurrenceId;
		Token.Activation = UncheckedRecord(OccurrenceId).Activation;
	}
	return Token;
}

