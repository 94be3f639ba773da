#pragma once

#include "CoreUObject.h"
#include "Containers/ArrayView.h"
#include "Containers/StringView.h"
#include "BtDefinition.h"
#include "BtRuntimeNode.h"
#include "BtTypes.h"
#include "Providers/BtProviderContext.h"

class UBtContext;
class UBtControl;
class UBtProvider;

/**
 * The runtime record of one occurrence; the instance holds one per compiled occurrence, at the same
 * index. Every instance holds as many as its tree has occurrences, so the fields are ordered to
 * leave no padding and the flags are bits.
 *
 * An occurrence's live activation, which parameter frames check, is its Activation while it is
 * Running or Stopping and 0 otherwise, so it is not stored apart.
 */
struct FBtOccurrenceRuntime
{
	/** What the compiled occurrence is; set at Initialize and kept by branch resets. */
	struct FTraits
	{
		/** The node is a UBtControl. */
		bool bControl : 1 = false;
		/** The control's class default allows several active children. */
		bool bConcurrentChildren : 1 = false;
		/** The declaration is uninterruptible. */
		bool bUninterruptible : 1 = false;
		/** The declaration has guards. */
		bool bGuarded : 1 = false;
	};

	int64 Activation = 0;
	int64 StatusTick = -1;
	int64 EvaluateTick = -1;
	int64 EntryCheckTick = -1;
	double StopStartTime = 0.0;
	double PendingDeltaTime = 0.0;
	FName Resource;
	/** Children that are Running or Stopping; a non-concurrent control has at most one. */
	uint16 ActiveChildren = 0;
	EBtPhase Phase = EBtPhase::Inactive;
	EBtResult Result = EBtResult::Running;
	EBtExitReason ExitReason = EBtExitReason::Succeeded;
	/** A whole byte, the record's last spare one: it is set and restored around every evaluation. */
	bool bEvaluating = false;
	bool bEntryAllowed : 1 = false;
	bool bCancelRequested : 1 = false;
	bool bCancelDelivered : 1 = false;
	bool bCancelReleased : 1 = false;
	bool bCallbackQueued : 1 = false;
	/** What the pending answer is: an acknowledgement, or else a completion. */
	bool bQueuedAcknowledgement : 1 = false;
	FTraits Traits;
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

/**
 * The state of one provider call: the running one, held by the instance, or an interrupted outer
 * one, kept by the call scope that interrupted it. Idle: occurrence -1, serial 0, count 0, no writes.
 */
struct FBtProviderCallFrame
{
	uint64 Serial = 0;
	int32 Occurrence = -1;
	/** Resolutions attempted in the call; the count stops one past the budget of 256. */
	uint16 AccessCount = 0;
	bool bAllowsWrites = false;
	/** Names the callback in traces; keeps its value when the outermost call ends. */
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
	/** One unit of the work budget; inline, since every check and evaluation spends one. */
	bool SpendWork(int32 OccurrenceId)
	{
		if (State != EBtInstanceState::Running)
		{
			return false;
		}
		return --WorkRemaining >= 0 || FaultWorkExhausted(OccurrenceId);
	}
	/** Faults with the budget message; false. */
	bool FaultWorkExhausted(int32 OccurrenceId);
	/**
	 * Records one event of this tick's trace under the occurrence (and its current activation), or
	 * under none when the index is out of range; past the per-tick bound it only counts the event
	 * as dropped. Inline, since every callback is traced; details are copied out of line.
	 */
	void Trace(int32 OccurrenceId, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason, FStringView Detail = FStringView())
	{
		const bool bOccurrence = IsValidOccurrence(OccurrenceId);
		AddTraceRecord(FBtTraceRecord{bOccurrence ? RecordAt(OccurrenceId).Activation : 0, bOccurrence ? OccurrenceId : -1, 0, 0, Kind, Result, Reason}, Detail);
	}
	/** Trace under an occurrence whose record the caller holds, so its index is known to be valid. */
	void Trace(const FBtOccurrenceRuntime& Record, int32 OccurrenceId, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason)
	{
		AddTraceRecord(FBtTraceRecord{Record.Activation, OccurrenceId, 0, 0, Kind, Result, Reason}, FStringView());
	}
	void AddTraceRecord(const FBtTraceRecord& Record, FStringView Detail)
	{
		if (TraceRecords.Num() >= MaxTraceEventsPerTick)
		{
			++DroppedTraceEvents;
			return;
		}
		FBtTraceRecord& Added = TraceRecords.Add_GetRef(Record);
		// Most records carry no detail; theirs reads as empty from offset 0.
		if (!Detail.empty())
		{
			AppendTraceDetail(Added, Detail);
		}
		// Debug capture: hand the record to the debug observer.
	}
	static constexpr int32 MaxTraceEventsPerTick = 256;
	/** Stores the record's detail, cut to its first 512 characters, in the shared detail buffer. */
	void AppendTraceDetail(FBtTraceRecord& Record, FStringView Detail);
	/** Lets the trace storage shrink back after a tick that recorded far more than the ticks since. */
	void TrimTraceStorage();
	FBtTraceEvent MakeTraceEvent(const FBtTraceRecord& Record) const;
	/** The runtime records, the nodes and the table have one entry per occurrence; the table's count is the cheapest to read. */
	bool IsValidOccurrence(int32 OccurrenceId) const { return static_cast<uint32>(OccurrenceId) < static_cast<uint32>(Occurrences.Num()); }
	// Indices handed between the executor's operations come from the compiled table (roots,
	// globals, children, parents, tokens that matched), so each operation checks its index once,
	// on the runtime record, and then reads the tables, which all have one entry per occurrence,
	// through these unchecked accessors.
	const FBtNodeOccurrence& GetOccurrence(int32 OccurrenceId) const { return Occurrences.GetData()[OccurrenceId]; }
	FBtOccurrenceRuntime& RecordAt(int32 OccurrenceId) { return Runtime.GetData()[OccurrenceId]; }
	const FBtOccurrenceRuntime& RecordAt(int32 OccurrenceId) const { return Runtime.GetData()[OccurrenceId]; }
	UBtRuntimeNode* NodeAt(int32 OccurrenceId) const { return Nodes.GetData()[OccurrenceId]; }
	const FString& GetOccurrencePath(int32 OccurrenceId) const;
	/**
	 * Whether the root or a global is active. Only a running parent enters children, and a
	 * parent exits only after its children, so with every tree root inactive nothing is active.
	 */
	bool HasActiveTree() const;
	bool IsOwnerInvalidated() const;
	/**
	 * Called by the collector once it has reported this instance's references: faults the instance
	 * when something it uses was marked as garbage and is being taken away. A collected
	 * definition's table is copied first, while it can still be read, so that the work left can be
	 * released.
	 */
	void NoteCollectedReferences(const UBtDefinition* UsedDefinition, const UBtContext* UsedContext);
	/** Whether every occurrence of the table still has its declaration: the collector clears those marked as garbage. */
	static bool HasEveryDeclaration(const UBtDefinition& InDefinition);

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
	/** A running occurrence reached a terminal result: it stops, and its active children are cancelled. Inline: every node that finishes passes here. */
	void Finish(int32 OccurrenceId, EBtResult Result)
	{
		FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
		Record.ExitReason = Result == EBtResult::Success ? EBtExitReason::Succeeded : EBtExitReason::Failed;
		BeginStopping(Record);
		Record.Result = Result;
		if (Record.ActiveChildren != 0)
		{
			CancelActiveChildren(OccurrenceId);
		}
	}
	void CancelActiveChildren(int32 OccurrenceId);
	static bool IsActivePhase(EBtPhase Phase) { return Phase == EBtPhase::Running || Phase == EBtPhase::Stopping; }
	bool IsActive(int32 OccurrenceId) const { return IsActivePhase(Runtime[OccurrenceId].Phase); }
	/** Keeps the parent's count of active children in step when OccurrenceId is admitted (+1) or exits (-1). */
	void CountActiveChild(int32 OccurrenceId, int32 Delta)
	{
		// Roots and globals have no parent to tell.
		const int32 Parent = GetOccurrence(OccurrenceId).Parent;
		if (Parent != -1)
		{
			FBtOccurrenceRuntime& ParentRecord = RecordAt(Parent);
			ParentRecord.ActiveChildren = uint16(ParentRecord.ActiveChildren + Delta);
		}
	}
	/** The occurrence a node is bound to, for control operations that have checked the thread and the binding. */
	static int32 GetBoundOccurrence(const UBtRuntimeNode& Node) { return Node.OccurrenceId; }

	// Cancellation and cleanup.
	/** Running to Stopping: the occurrence waits for its children and, when cancelled, for its release. */
	void BeginStopping(FBtOccurrenceRuntime& Record)
	{
		Record.Phase = EBtPhase::Stopping;
		Record.StopStartTime = GameTime;
		++StoppingCount;
	}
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

	// Provider calls (BtInstanceProviderCalls.h): Begin returns the interrupted outer call, End restores it.
	FBtProviderCallFrame BeginProviderCall(int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind);
	void EndProviderCall(const FBtProviderCallFrame& Outer);

	// Provider access.
	// The read of every value family uses the read depth.
	template <typename TSelf, typename TValue, EBtValueType InValueType>
	friend class TBtValueProvider;

	TArray<FBtOccurrenceRuntime> Runtime;
	/**
	 * The definition's occurrence table, looked up once at Initialize: a compiled table never
	 * changes, and the definition stays referenced while the instance is initialized. Should the
	 * collector take the definition away all the same, this views RetainedOccurrences instead.
	 */
	TArrayView<const FBtNodeOccurrence> Occurrences;
	/** Occurrences in the Stopping phase; while there are none, pumping has nothing to do. */
	int32 StoppingCount = 0;

	/** The running provider call; idle between callbacks. */
	FBtProviderCallFrame CurrentCall;
	/** +1 at every call; never reset, so serials are never reused by one instance. */
	uint64 CallSerialCounter = 0;
	/** Provider Evaluate calls in progress inside Read. */
	int32 ProviderReadDepth = 0;

	bool bChildWorkAllowed = false;
	bool bHasBoundOwner = false;
	bool bUpdating = false;
	bool bStopPending = false;
	bool bInitialized = false;
	bool bInitializing = false;
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	EBtExitReason StopReason = EBtExitReason::Shutdown;
	int32 WorkRemaining = 0;
	int32 DroppedTraceEvents = 0;
	/** Records of the tick before the last one; the trace storage keeps room for the larger of the last two ticks. */
	int32 EarlierTraceRecords = 0;
	int64 LastActivation = 0;
	int64 TickNumber = 0;
	double GameTime = 0.0;

	TArray<FBtQueuedCallback> Callbacks;
	TArray<FBtQueuedCallback> EventBatch;
	TMap<FName, FBtActivationToken> ResourceOwners;
	/** The seeded stream: initial seed and current seed. */
	int32 RandomInitialSeed = 0;
	int32 RandomCurrentSeed = 0;
	int32 QueuedEventCount = 0;
	TWeakObjectPtr<UObject> BoundOwner;
	FGuid InstanceId;
	/**
	 * This tick's trace, stored compactly: a record keeps what differs between records, and the
	 * details of all records share one text buffer. Both keep their capacity across ticks, so
	 * recording does not allocate in steady state; TrimTraceStorage gives back the room that an
	 * outlying tick grew.
	 */
	TArray<FBtTraceRecord> TraceRecords;
	FString TraceDetails;
	UBtDefinition* Definition = nullptr;
	UBtContext* Context = nullptr;
	TArray<UBtRuntimeNode*> Nodes;
	/**
	 * The definition's global occurrences in their stored order, copied once at Initialize: the
	 * tick loop iterates this copy, which no callback can change.
	 */
	TArray<int32> GlobalOccurrences;
	/** The table of a definition collected while this instance used it; Occurrences then views this copy. */
	TArray<FBtNodeOccurrence> RetainedOccurrences;
	FString LastError;
};
