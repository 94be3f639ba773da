#pragma once

#include "CoreUObject.h"
#include "Containers/StringView.h"
#include "BtTypes.h"
#include "Providers/BtProviderContext.h"

class UBtContext;
class UBtControl;
class UBtDefinition;
class UBtProvider;
class UBtRuntimeNode;
struct FBtNodeOccurrence;

/** The runtime record of one occurrence; the instance holds one per compiled occurrence, at the same index. */
struct FBtOccurrenceRuntime
{
	int64 Activation = 0;
	int64 StatusTick = -1;
	int64 EvaluateTick = -1;
	int64 EntryCheckTick = -1;
	double StopStartTime = 0.0;
	double PendingDeltaTime = 0.0;
	FName Resource;
	EBtPhase Phase = EBtPhase::Inactive;
	EBtResult Result = EBtResult::Running;
	EBtExitReason ExitReason = EBtExitReason::Succeeded;
	bool bEvaluating = false;
	bool bEntryAllowed = false;
	bool bCancelRequested = false;
	bool bCancelDelivered = false;
	bool bCancelReleased = false;
	bool bCallbackQueued = false;
};

/**
 * One record of the per-tick trace as the instance stores it. The tick number, game time and
 * instance identifier are the same for every record of one tick, so they are not repeated.
 */
struct FBtTraceRecord
{
	int64 Activation = 0;
	int32 Occurrence = -1;
	int32 DetailOffset = 0;
	uint16 DetailLength = 0;
	EBtTraceKind Kind = EBtTraceKind::Enter;
	EBtResult Result = EBtResult::Running;
	EBtExitReason Reason = EBtExitReason::Succeeded;
};

/** Saved state of an interrupted outer provider call. */
struct FBtProviderCallFrame
{
	int32 Occurrence = -1;
	uint64 Serial = 0;
	int32 AccessCount = 0;
	bool bAllowsWrites = false;
	EBtTraceKind Kind = EBtTraceKind::Enter;
};

/**
 * "Game-thread executor. Owns occurrence lifetimes; callers retain this instance through GC-visible ownership."
 *
 * Runs one compiled definition for one context: one runtime node and one runtime record per
 * occurrence, the callback queue, the resource table, a seeded random stream and a bounded
 * per-tick trace. Hosts call Initialize, Start, then Tick once per frame with the elapsed game
 * time, and Stop/Reset when done. A host must never release an instance while HasActiveWork().
 */
class UBtInstance : public UObject
{
	DECLARE_CLASS(UBtInstance, UObject, CLASS_None)

public:
	UBtInstance() = default;

	/** "Zero chooses an instance-specific seed. Set before Initialize for reproducible choices." */
	int32 RandomSeed = 0;
	/** "Normal work/check budget. Cleanup is never skipped when this budget is exhausted." */
	int32 MaxWorkPerTick = 32768;
	/** Seconds of game time an occurrence may stay Stopping. */
	double CancellationTimeout = 5.0;

	bool Initialize(UBtDefinition* InDefinition, UBtContext* InContext);
	bool Start();
	EBtResult Tick(double DeltaTime);
	void Stop(EBtExitReason Reason = EBtExitReason::Shutdown);
	void Reset();

	/** "Includes pending cancellation even after a fault. Never release this instance while true." */
	bool HasActiveWork() const;
	bool IsInitialized() const;
	bool IsUpdating() const;
	EBtInstanceState GetState() const;
	int64 GetTickNumber() const;
	double GetGameTime() const;
	FString GetLastError() const;
	UBtDefinition* GetDefinition() const;
	UBtContext* GetContext() const;
	int32 GetNodeCount() const;
	UBtRuntimeNode* GetNode(int32 OccurrenceId) const;
	EBtPhase GetPhase(int32 OccurrenceId) const;
	EBtResult GetResult(int32 OccurrenceId) const;
	FBtActivationToken GetActivationToken(int32 OccurrenceId) const;

	bool Complete(const FBtActivationToken& Token, EBtResult Result);
	bool AcknowledgeCancellation(const FBtActivationToken& Token);
	/** "Broadcast; queued calls during evaluation are delivered on the next Tick. False means rejected." */
	bool SendEvent(const FBtEvent& Event);

	/** A copy of this tick's trace. */
	TArray<FBtTraceEvent> GetTraceEvents() const;
	/** Number of records in this tick's trace, and one of them by position (native only). */
	int32 GetNumTraceEvents() const;
	FBtTraceEvent GetTraceEvent(int32 Index) const;
	int32 GetDroppedTraceEvents() const;

	FBtProviderContext GetProviderContext(int32 OccurrenceId) const;
	const UBtProvider* ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext, FString& OutText);
	void TraceProvider(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value);

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class UBtControl;
	friend class UBtRuntimeNode;
	friend class UBtProvider;
	friend class FBtProviderCallScope;
	friend class FBtProviderReadScope;

	// Lifecycle and tick loop.
	void ClearBindings();
	void Fault(int32 OccurrenceId, const FString& Message);
	bool SpendWork(int32 OccurrenceId);
	void Trace(int32 OccurrenceId, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason, FStringView Detail = FStringView());
	FBtTraceEvent MakeTraceEvent(const FBtTraceRecord& Record) const;
	bool IsValidOccurrence(int32 OccurrenceId) const { return OccurrenceId >= 0 && OccurrenceId < Runtime.Num(); }
	const FBtNodeOccurrence& GetOccurrence(int32 OccurrenceId) const;
	const FString& GetOccurrencePath(int32 OccurrenceId) const;
	bool IsOwnerInvalidated() const;

	// Evaluation and admission.
	EBtResult Evaluate(int32 OccurrenceId, bool bAllowWork);
	bool CheckEntry(int32 OccurrenceId);
	bool CheckGuards(int32 OccurrenceId, bool bEntry);
	void CheckContinuation(int32 OccurrenceId);
	void CheckControlStatus(int32 OccurrenceId);
	void CheckBranchStatus(int32 OccurrenceId);
	bool Probe(int32 OccurrenceId);
	bool IsProtected(int32 OccurrenceId) const;
	bool HasProtectedDescendant(int32 OccurrenceId) const;
	void Finish(int32 OccurrenceId, EBtResult Result);
	bool IsActive(int32 OccurrenceId) const;

	// Cancellation and cleanup.
	void CancelBranch(int32 OccurrenceId, EBtExitReason Reason);
	void PumpStops(int32 OccurrenceId);
	void PumpAllStops();
	void ApplyPendingStop();
	void ResetBranch(int32 OccurrenceId);

	// Completions, callbacks and events.
	bool Matches(const FBtActivationToken& Token) const;
	bool QueueCallback(const FBtActivationToken& Token, EBtResult Result, bool bAcknowledge);
	void DeliverBatch();
	void DeliverEvent(const FBtEvent& Event);

	// Provider calls.
	void BeginProviderCall(int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind);
	void EndProviderCall();

	// Provider access.
	// The read of every value family uses the read texts and the read depth.
	template <typename TSelf, typename TValue, EBtValueType InValueType>
	friend class TBtValueProvider;

	/** The text buffers of one provider read, reused across reads and ticks. */
	struct FProviderReadTexts
	{
		FString Description;
		FString Value;
	};
	/**
	 * The buffers of the read at nesting Depth (a provider's Evaluate may read other providers).
	 * A nested read may grow the list, so fetch them again after an Evaluate.
	 */
	FProviderReadTexts& GetProviderReadTexts(int32 Depth);

	TArray<FBtOccurrenceRuntime> Runtime;
	TArray<int64> LiveActivations;

	int32 CurrentCallOccurrence = -1;
	uint64 CurrentCallSerial = 0;
	uint64 CallSerialCounter = 0;
	TArray<FBtProviderCallFrame> ProviderCallStack;
	int32 ProviderAccessCount = 0;
	int32 ProviderReadDepth = 0;
	bool bCallAllowsWrites = false;
	EBtTraceKind CurrentCallKind = EBtTraceKind::Enter;
	/** One entry per read nesting depth reached so far; see GetProviderReadTexts. */
	TArray<FProviderReadTexts> ProviderReadTexts;
	/** Reused to assemble the trace detail of a provider access. */
	FString ProviderTraceDetail;

	bool bChildWorkAllowed = false;
	/** Reused to build trace details (guard names, waiting siblings) without allocating per tick. */
	FString TraceDetailBuffer;
	TArray<FBtQueuedCallback> Callbacks;
	TArray<FBtQueuedCallback> EventBatch;
	/** Reused for the tag name in the traces of SendEvent and of an event's delivery (two, since OnEvent may send). */
	FString QueuedEventTagText;
	FString DeliveredEventTagText;
	TMap<FName, FBtActivationToken> ResourceOwners;
	/** The seeded stream: initial seed and current seed. */
	int32 RandomInitialSeed = 0;
	int32 RandomCurrentSeed = 0;
	int32 QueuedEventCount = 0;
	TWeakObjectPtr<UObject> BoundOwner;
	FGuid InstanceId;
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	EBtExitReason StopReason = EBtExitReason::Shutdown;
	int64 LastActivation = 0;
	int64 TickNumber = 0;
	int32 WorkRemaining = 0;
	int32 DroppedTraceEvents = 0;
	double GameTime = 0.0;
	bool bHasBoundOwner = false;
	bool bUpdating = false;
	bool bStopPending = false;
	/**
	 * This tick's trace, stored compactly: a record keeps what differs between records, and the
	 * details of all records share one text buffer. Both keep their capacity across ticks, so
	 * recording does not allocate in steady state.
	 */
	TArray<FBtTraceRecord> TraceRecords;
	FString TraceDetails;
	UBtDefinition* Definition = nullptr;
	UBtContext* Context = nullptr;
	TArray<UBtRuntimeNode*> Nodes;
	/** The control class default of each node (null for tasks), looked up once at Initialize. */
	TArray<const UBtControl*> ControlDefaults;
	/**
	 * The definition's global occurrences in their stored order, copied once at Initialize: the
	 * tick loop iterates this copy, which no callback can change.
	 */
	TArray<int32> GlobalOccurrences;
	FString LastError;
	bool bInitialized = false;
	bool bInitializing = false;
};
