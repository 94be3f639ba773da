// One running instance of a compiled definition for one context: lifecycle, tick loop, callbacks, values and diagnostics.
#pragma once

#include "CoreUObject.h"
#include "Containers/ArrayView.h"
#include "Containers/StringView.h"
#include "BtDefinition.h"
#include "BtTypes.h"
#include "Debug/BtDebugChannel.h"
#include "Providers/BtProviderContext.h"
#include "BtInstanceRecords.h"
#include "BtInstanceState.h"
#include "BtRareText.h"

#include <atomic>
#include <memory>

class UBtContext;
class UBtControl;
class UBtProvider;
class UBtRuntimeNode;
class FBtProviderCallChain;
// The snapshot types: code that reads a snapshot includes Debug/BtDebugSnapshot.h.
struct FBtDebugSnapshot;
// The texts of a traced provider access: Executor/BtTraceText.h.
struct FBtTraceAccessText;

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
	/** Inline: hosts ask it on every frame of every brain. */
	EBtInstanceState GetState() const { return IsInGameThread() ? State : EBtInstanceState::Uninitialized; }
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

	TArray<FBtTraceEvent> GetTraceEvents() const;
	/** Number of records in this tick's trace, and one of them by position (native only). */
	int32 GetNumTraceEvents() const;
	FBtTraceEvent GetTraceEvent(int32 Index) const;
	int32 GetDroppedTraceEvents() const;

	// Debug capture. Capture is active while the capture flag is set, an observer is registered or
	// the trace channel is enabled; meanwhile the instance keeps per-node debug records and copies
	// its state into a snapshot after every tick and lifecycle change. Game thread only: elsewhere
	// the mutators do nothing.
	/**
	 * "Extra diagnostic capture is opt-in; the existing bounded per-tick trace remains available."
	 * Ignored while updating. Capturing afterwards takes a snapshot; not capturing drops the records and the snapshot.
	 */
	void SetDebugCaptureEnabled(bool bEnabled);
	/** Takes a snapshot unless updating. */
	void AddDebugObserver();
	/** Drops the records and the snapshot when capture ends outside an update. */
	void RemoveDebugObserver();
	/** Whether capture is active; safe from any thread, and inline, since every capture point asks. */
	bool IsDebugCapturing() const { return Debug.bCapturing.load(std::memory_order_relaxed) || FBtDebugChannel::IsTracing(); }
	/** The host shown in snapshots; the brain component sets itself. */
	void SetDebugComponent(UObject* InComponent);
	UObject* GetDebugComponent() const;
	/** A copy of the last snapshot; a default snapshot off the game thread or while no records are held. */
	FBtDebugSnapshot GetDebugSnapshot() const;
	/**
	 * The last snapshot itself, or a shared default one while no records are held; for callers on
	 * the game thread only. It lives as long as the records: take it afresh once capture has
	 * started, and not across the end of capture or a Reset.
	 */
	const FBtDebugSnapshot& GetDebugSnapshotView() const;

	FBtProviderContext GetProviderContext(int32 OccurrenceId) const;
	/**
	 * The concrete provider that serves Provider for InContext, after the access checks and with
	 * parameters forwarded through their calling frames; OutContext is the context to evaluate it
	 * with. OutText, passed empty, receives the route taken or the reason of the failure.
	 */
	const UBtProvider* ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext, FString& OutText);
	/** The same resolution, counted and checked alike, for native callers that trace nothing and need no route text. */
	const UBtProvider* ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext);
	void TraceProvider(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value);
	/**
	 * For the value families: the same resolution and trace, with the route and the value kept as
	 * what their texts are made of, formatted only when the trace is read. The route lives until
	 * the access is traced; ValueText is the value's text when its form is Text.
	 */
	const UBtProvider* ResolveProvider(const UBtProvider* Provider, const FBtProviderContext& InContext, bool bWrite, FBtProviderContext& OutContext, FBtTraceRoute& OutRoute);
	void TraceProvider(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText);

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	// Child operations run the executor's operations on the control's own occurrence.
	friend class UBtControl;
	// The built-in controls' own child calls read the call state their checks rest on.
	friend class FBtOwnChildCalls;
	// A node's debug values and timers are recorded by its instance.
	friend class UBtRuntimeNode;
	// The capture steps behind the debug hooks (Private/Debug).
	friend struct FBtInstanceDebug;
	// The call scopes open and close the provider calls around every callback.
	friend class FBtProviderCallScope;
	friend class FBtProviderCallChain;
	friend class FBtProviderReadScope;

	// Lifecycle.
	/** Creates, binds and initializes the node of one occurrence; false with LastError set when it cannot. */
	bool CreateNode(int32 OccurrenceId);
	void ClearBindings();

	// Tick stages, in the order Tick runs them; the pending stops are settled between them in Tick.
	void BeginTick();
	void AdvanceClock(double DeltaTime);
	/** Adds the elapsed time to every running occurrence of an active branch. */
	void AdvanceBranchClock(int32 OccurrenceId, double DeltaTime);
	void RestartCompletedRoot();
	void CheckOwner();
	void CheckContinuations();
	void CheckStatuses();
	void EvaluateGlobals();
	EBtResult EvaluateRoot();
	/** Settles Stopping into Stopped once no work is left; the tick's result from the root's. */
	EBtResult SettleState(EBtResult RootResult);
	void EndTick();

	// Faults and the work budget.
	void Fault(int32 OccurrenceId, FStringView Message);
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

	// Trace.
	/**
	 * Records one event of this tick's trace under the occurrence (and its current activation), or
	 * under none when the index is out of range; past the per-tick bound it only counts the event
	 * as dropped. Inline, since every callback is traced; details are copied out of line.
	 */
	void Trace(int32 OccurrenceId, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason, FStringView Detail = FStringView())
	{
		const bool bOccurrence = IsValidOccurrence(OccurrenceId);
		TraceEvents.Append(FBtTraceRecord::Make(bOccurrence ? UncheckedRecord(OccurrenceId).Activation : 0, bOccurrence ? OccurrenceId : -1, Kind, Result, Reason), Detail);
	}
	/** Trace under an occurrence whose record the caller holds, so its index is known to be valid. */
	void Trace(const FBtOccurrenceRuntime& Record, int32 OccurrenceId, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason)
	{
		TraceEvents.Append(FBtTraceRecord::Make(Record.Activation, OccurrenceId, Kind, Result, Reason), FStringView());
	}
	/**
	 * Trace with a typed detail, whose text is made when the trace is read; under an occurrence the
	 * caller has checked. While capture is active the text is made at once: debug capture reads
	 * every record, so the text is then made once instead of at each reading.
	 */
	template <typename TDetail>
	void TraceTyped(int32 OccurrenceId, EBtTraceKind Kind, EBtResult Result, const TDetail& Detail, EBtExitReason Reason = EBtExitReason::Succeeded)
	{
		const FBtTraceRecord Record = FBtTraceRecord::Make(UncheckedRecord(OccurrenceId).Activation, OccurrenceId, Kind, Result, Reason);
		if (KX_UNLIKELY(IsDebugCapturing()))
		{
			TraceAsText(Record, Detail);
			return;
		}
		TraceEvents.Append(Record, Detail);
	}
	/** Stores the typed detail's text, made by its AppendTypedText; defined for each typed detail out of line. */
	template <typename TDetail>
	void TraceAsText(const FBtTraceRecord& Record, const TDetail& Detail);
	/**
	 * The one formatter of typed details: the text a reader sees, cut as a stored detail is. It
	 * serves both the text made at once while capture is active and the text made when the trace
	 * is read, so that the two cannot differ.
	 */
	void AppendTypedText(const FBtTraceChoice& Choice, FString& Out) const;
	void AppendTypedText(const FBtTraceNumber& Number, FString& Out) const;
	void AppendTypedText(FName Name, FString& Out) const;
	/** The texts of an access; ValueText is the value's text when its form is Text. */
	void MakeAccessText(const FBtTraceAccess& Access, FStringView ValueText, FBtTraceAccessText& Out) const;
	FBtTraceEvent MakeTraceEvent(const FBtTraceRecord& Record) const;
	/** Writes the record into an event, reusing the event's text storage. */
	void FillTraceEvent(const FBtTraceRecord& Record, FBtTraceEvent& Out) const;
	/** Appends the record's detail text: the stored text, or the typed detail formatted now. */
	void AppendTraceDetail(const FBtTraceRecord& Record, FString& Out) const
	{
		switch (Record.Form)
		{
		case EBtTraceDetail::None:
			return;
		case EBtTraceDetail::Text:
			Out.Append(TraceEvents.Detail(Record));
			return;
		case EBtTraceDetail::Choice:
		case EBtTraceDetail::Number:
		case EBtTraceDetail::Access:
		case EBtTraceDetail::Name:
			AppendTypedTraceDetail(Record, Out);
			return;
		}
	}
	void AppendTypedTraceDetail(const FBtTraceRecord& Record, FString& Out) const;
	/** Appends the text of a resolution's route: its hops, then the provider's class or the failure. */
	void AppendRouteText(const FBtTraceRoute& Route, FString& Out) const;

	// Occurrence tables. The runtime records, the nodes and the compiled table have one entry per
	// occurrence. Each operation checks the index it was handed once, through CheckedRecord or
	// IsValidOccurrence; indices taken from the compiled table (roots, globals, children, parents,
	// tokens that matched) and checked ones are then read through the Unchecked accessors.
	bool IsValidOccurrence(int32 OccurrenceId) const { return static_cast<uint32>(OccurrenceId) < static_cast<uint32>(Occurrences.Num()); }
	// The records and the table have the same length; the table's is stored, the records' measured.
	FBtOccurrenceRuntime& CheckedRecord(int32 OccurrenceId)
	{
		check(IsValidOccurrence(OccurrenceId));
		return UncheckedRecord(OccurrenceId);
	}
	const FBtOccurrenceRuntime& CheckedRecord(int32 OccurrenceId) const
	{
		check(IsValidOccurrence(OccurrenceId));
		return UncheckedRecord(OccurrenceId);
	}
	FBtOccurrenceRuntime& UncheckedRecord(int32 OccurrenceId) { return Runtime.GetData()[OccurrenceId]; }
	const FBtOccurrenceRuntime& UncheckedRecord(int32 OccurrenceId) const { return Runtime.GetData()[OccurrenceId]; }
	const FBtNodeOccurrence& UncheckedOccurrence(int32 OccurrenceId) const { return Occurrences.GetData()[OccurrenceId]; }
	UBtRuntimeNode* UncheckedNode(int32 OccurrenceId) const { return Nodes.GetData()[OccurrenceId]; }
	/**
	 * Visits the occurrence's children in declared order (Executor/BtChildWalk.h). A child's
	 * callback may collect the definition; the walk then goes on in the retained copy of its table.
	 */
	template <typename TVisit>
	void ForEachChild(int32 OccurrenceId, TVisit&& Visit);
	/**
	 * Visits the occurrence's active children in declared order, each as it is when reached, for
	 * walks that enter nothing (Executor/BtChildWalk.h). A control that runs one child at a time
	 * and counts one active has only the child it counted last, so that one alone is visited.
	 */
	template <typename TVisit>
	void ForEachActiveChild(int32 OccurrenceId, TVisit&& Visit);
	/** The occurrence's path in the definition; empty when the index is out of range. */
	const FString& GetOccurrencePath(int32 OccurrenceId) const;
	bool IsOwnerInvalidated() const;
	/**
	 * Called by the collector once it has reported this instance's references: faults the instance
	 * when something it uses was marked as garbage and is being taken away. A collected
	 * definition's table is copied first, while it can still be read, so that the work left can be
	 * released. During Initialize the fault makes Initialize refuse.
	 */
	void NoteCollectedReferences(const UBtDefinition* UsedDefinition, const UBtContext* UsedContext);
	/** Whether every occurrence of the table still has its declaration: the collector clears those marked as garbage. */
	static bool HasEveryDeclaration(const UBtDefinition& InDefinition);

	// Evaluation and admission.
	/** Runs one evaluation of the occurrence; the result it reports to its parent. */
	EBtResult Evaluate(int32 OccurrenceId, bool bAllowWork)
	{
		if (KX_UNLIKELY(Debug.bTimingEvaluations))
		{
			return EvaluateCaptured(OccurrenceId, bAllowWork);
		}
		return EvaluateOccurrence(OccurrenceId, bAllowWork);
	}
	EBtResult EvaluateOccurrence(int32 OccurrenceId, bool bAllowWork);
	/** Evaluation of an inactive occurrence: admission, then Enter. */
	EBtResult EvaluateInactive(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bAllowWork);
	/** Evaluation of a running occurrence: Tick, when work is allowed. */
	EBtResult EvaluateRunning(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bAllowWork);
	/** What an evaluation makes of the node's answer: its control's children, its finish, its exit. */
	EBtResult ApplyAnswer(int32 OccurrenceId, FBtOccurrenceRuntime& Record, EBtResult Result, bool bAllowWork, FBtProviderCallChain& Calls);
	/** EvaluateChildren of a running control, under the control's work allowance. */
	EBtResult RunControl(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bAllowWork, FBtProviderCallChain& Calls);
	/** The entry check; a CanEnter it makes is a call of Calls, still running when it returns. */
	bool CheckEntry(int32 OccurrenceId, FBtProviderCallChain& Calls);
	bool CheckGuards(int32 OccurrenceId, bool bEntry);
	// The checks make their callbacks as calls of Calls: a stage's checks follow one another with
	// only the executor's walks, records and cancellations between them.
	void CheckContinuation(int32 OccurrenceId, FBtProviderCallChain& Calls);
	void CheckControlStatus(int32 OccurrenceId, FBtProviderCallChain& Calls);
	/** The status check of a running control that is due for one in this tick. */
	void RunStatusCheck(int32 OccurrenceId, FBtOccurrenceRuntime& Record, FBtProviderCallChain& Calls);
	void CheckBranchStatus(int32 OccurrenceId, FBtProviderCallChain& Calls);
	bool Probe(int32 OccurrenceId);
	/** Inline: the selector asks it of its running child every tick, and most trees have nothing uninterruptible. */
	bool IsProtected(int32 OccurrenceId) const
	{
		check(IsValidOccurrence(OccurrenceId));
		return bHasUninterruptible && IsProtectedInTree(OccurrenceId);
	}
	/** Whether a running uninterruptible occurrence is the occurrence, below it or above it. */
	bool IsProtectedInTree(int32 OccurrenceId) const;
	bool HasProtectedDescendant(int32 OccurrenceId) const;
	/** A running occurrence reached a terminal result: it stops, and its active children are cancelled. Inline: every node that finishes passes here. */
	void Finish(int32 OccurrenceId, EBtResult Result)
	{
		FBtOccurrenceRuntime& Record = CheckedRecord(OccurrenceId);
		Record.ExitReason = Result == EBtResult::Success ? EBtExitReason::Succeeded : EBtExitReason::Failed;
		BeginStopping(Record);
		Record.Result = Result;
		if (Record.ActiveChildren != 0)
		{
			CancelActiveChildren(OccurrenceId);
		}
	}
	/** Finish for a terminal status check; out of line and in another file, so that the check's usual path saves fewer registers. */
	void FinishByStatus(int32 OccurrenceId, EBtResult Status);
	void CancelActiveChildren(int32 OccurrenceId);
	static bool IsActivePhase(EBtPhase Phase) { return Phase == EBtPhase::Running || Phase == EBtPhase::Stopping; }
	bool IsActive(int32 OccurrenceId) const { return IsActivePhase(CheckedRecord(OccurrenceId).Phase); }
	/** Keeps the parent's count of active children in step when OccurrenceId is admitted (+1) or exits (-1). */
	void CountActiveChild(int32 OccurrenceId, int32 Delta)
	{
		// Roots and globals have no parent to tell.
		const int32 Parent = UncheckedOccurrence(OccurrenceId).Parent;
		if (Parent != -1)
		{
			FBtOccurrenceRuntime& ParentRecord = UncheckedRecord(Parent);
			ParentRecord.ActiveChildren = uint16(ParentRecord.ActiveChildren + Delta);
			if (Delta > 0)
			{
				LastCountedChildren.GetData()[Parent] = int16(OccurrenceId);
			}
		}
	}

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
	/** A stopping occurrence with no active child gets its Cancel; the answer tells whether its work is released. */
	void DeliverCancel(int32 OccurrenceId, FBtOccurrenceRuntime& Record);
	/**
	 * An occurrence with nothing left to wait for completes: its Exit, then the release of its
	 * claim (Executor/BtOccurrenceExit.h). The caller settles the stopping count; bCounted: its
	 * parent counts it as active.
	 */
	void ExitOccurrence(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bCounted, FBtProviderCallChain& Calls);
	/** A running occurrence with no active child finished with Result in its evaluation: it exits at once. */
	void ExitFinished(int32 OccurrenceId, FBtOccurrenceRuntime& Record, EBtResult Result, bool bCounted, FBtProviderCallChain& Calls);
	/** Inline: the tick settles stops after several stages, and most ticks have none. */
	void PumpAllStops()
	{
		// Pumping moves only Stopping occurrences; running ones have nothing to clean up.
		if (KX_UNLIKELY(StoppingCount != 0))
		{
			PumpStoppingBranches();
		}
	}
	void PumpStoppingBranches();
	/** Inline: the tick asks between all its stages, and a stop is rarely pending. */
	void ApplyPendingStop()
	{
		if (KX_UNLIKELY(bStopPending))
		{
			ApplyRequestedStop();
		}
	}
	void ApplyRequestedStop();
	/** Returns a branch to its initial records; inline for a leaf, the branch a reset most often finds. */
	void ResetBranch(int32 OccurrenceId)
	{
		check(IsValidOccurrence(OccurrenceId));
		if (UncheckedOccurrence(OccurrenceId).Children.IsEmpty())
		{
			UncheckedRecord(OccurrenceId).Reset();
			return;
		}
		ResetWholeBranch(OccurrenceId);
	}
	void ResetWholeBranch(int32 OccurrenceId);

	// Resources and the random stream. The control operations check their caller first.
	/** The claim of a control's Enter, after the callback rule: spends one unit, then claims or reports the holder. */
	bool ClaimResource(int32 OccurrenceId, FName Resource);
	/** Releases the claim of an activation that has just exited; nothing when it holds none. */
	void ReleaseResource(int32 OccurrenceId);
	/** The draw of a control's DrawRandom, after its callback rule and its unit of work. */
	double DrawRandom() { return RandomStream.Draw(); }

	// Completions, callbacks and events.
	bool Matches(const FBtActivationToken& Token) const;
	bool QueueCallback(const FBtActivationToken& Token, EBtResult Result, bool bAcknowledge);
	/** Inline: every tick delivers its batch, and most batches are empty. */
	void DeliverBatch()
	{
		if (KX_UNLIKELY(!Queue.EventBatch.IsEmpty()))
		{
			DeliverBatchEntries();
		}
	}
	void DeliverBatchEntries();
	/** Applies one completion or acknowledgement of the batch, in any state, so that cleanup completes. */
	void DeliverAnswer(const FBtQueuedCallback& Entry);
	void DeliverEvent(const FBtEvent& Event);

	// Provider calls (Executor/BtProviderCallScope.h): Begin returns the interrupted outer call, End restores it.
	FBtProviderCallFrame BeginProviderCall(int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind);
	void EndProviderCall(const FBtProviderCallFrame& Outer);

	// Provider resolution.
	/** The access checks of a resolution, counting it against the call's budget; null when it may proceed, else the refusal. */
	const TCHAR* CheckProviderAccess(const FBtProviderContext& InContext, bool bWrite);
	/**
	 * Follows Provider through the bindings of its calling frames to a concrete provider, moving
	 * InOutContext's scope with each hop; null on failure. The route, or the route and the
	 * failure, is kept in Route (its hops staged in the trace buffer) and appended to Text, each
	 * unless null.
	 */
	const UBtProvider* ForwardProvider(const UBtProvider* Provider, bool bWrite, FBtProviderContext& InOutContext, FBtTraceRoute* Route, FString* Text);
	template <bool bKeepRoute, bool bKeepText>
	const UBtProvider* ForwardProviderKeeping(const UBtProvider* Provider, bool bWrite, FBtProviderContext& InOutContext, FBtTraceRoute* Route, FString* Text);
	/** The parameter's frame: the nearest call of its schema on the scope chain from Scope; an invalid index when there is none. */
	int32 FindFrame(const UBtParameters* Schema, int32 Scope) const;
	/** The occurrence's activation while it is Running or Stopping, 0 otherwise; for an index the caller has checked. */
	int64 GetLiveActivation(int32 OccurrenceId) const
	{
		const FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
		return IsActivePhase(Record.Phase) ? Record.Activation : 0;
	}

	// Debug capture hooks (Private/Debug). Each capture point tests HasDebugWork or
	// IsDebugCapturing once, predicted false, and calls its hook out of line; the hooks never
	// change what the tree does.
	/** Capture is active, or records are held whose capture may have ended since the last capture point. */
	bool HasDebugWork() const { return IsDebugCapturing() || Debug.Records != nullptr; }
	/** Start of an accepted tick, before the trace is emptied, while capturing or holding records. */
	void BeginDebugTick();
	/** End of an accepted tick while capturing or holding records: the snapshot, with the tick's elapsed milliseconds. */
	void EndDebugTick();
	/** The snapshot after Start and after an immediate Stop. */
	void CaptureDebugSnapshot(double TickMilliseconds);
	/** Before an immediate Stop, an event or an answer stores records: they count under the capture state seen now. */
	void FollowDebugCapture();
	/** A named value or timer of the occurrence whose callback runs (deadline PlainValueDeadline for a value). */
	void RecordDebugValue(int32 OccurrenceId, const FString& Name, const FString& Value, double Deadline, double Duration);
	/** The debug value of one provider access: "Read "/"Write " and the description, the callback kind and the value. */
	void RecordProviderDebugValue(int32 OccurrenceId, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value);
	/** A typed access traced through the text path, its texts made now. */
	void TraceProviderAsText(const FBtProviderContext& InContext, bool bWrite, bool bSucceeded, const FBtTraceRoute& Route, const FBtTraceValue& Value, FStringView ValueText);
	/** The trace record of an access whose texts are made. */
	void TraceAccessText(int32 OccurrenceId, bool bWrite, bool bSucceeded, FStringView Description, FStringView Value);
	/** Evaluate while timing: adds the evaluation's wall-clock time to the occurrence's record. */
	EBtResult EvaluateCaptured(int32 OccurrenceId, bool bAllowWork);
	/** Teardown: frees the records. */
	void ResetDebugCapture();

	// Occurrences.
	TArray<FBtOccurrenceRuntime> Runtime;
	/**
	 * Per occurrence, the child its count of active children counted last; kept beside the records,
	 * which branch resets restore, since it is read only while the count is one.
	 */
	TArray<int16> LastCountedChildren;
	/**
	 * The definition's occurrence table, looked up once at Initialize: a compiled table never
	 * changes, and the definition stays referenced while the instance is initialized. Should the
	 * collector take the definition away all the same, this views RetainedOccurrences instead.
	 */
	TArrayView<const FBtNodeOccurrence> Occurrences;
	/**
	 * The definition's global occurrences in their stored order, viewed from Initialize on as the
	 * occurrence table is: a sealed definition's list never changes, so no callback can change it.
	 * Loops read it by index, so that once a callback's collection has taken the definition they
	 * go on in the retained copy.
	 */
	TArrayView<const int32> GlobalOccurrences;
	/** Some occurrence of the table is uninterruptible; without one, nothing is ever protected. */
	bool bHasUninterruptible = false;
	/** Occurrences in the Stopping phase; while there are none, pumping has nothing to do. */
	int32 StoppingCount = 0;

	// Provider calls.
	/** The running provider call; idle between callbacks. */
	FBtProviderCallFrame CurrentCall;
	/** +1 at every call; never reset, so serials are never reused by one instance. */
	uint64 CallSerialCounter = 0;
	/** Provider Evaluate calls in progress inside Read. */
	int32 ProviderReadDepth = 0;

	// Run state.
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	/** Applied by the next pending stop. */
	EBtExitReason StopReason = EBtExitReason::Shutdown;
	/** Stop or a fault asked for a stop not yet applied. */
	bool bStopPending = false;
	/** The collector took a node object away while the instance used it; its occurrence exits without callbacks. */
	bool bNodesCollected = false;
	/** Inside Tick, or inside an immediate Stop's cleanup. */
	bool bUpdating = false;
	bool bInitialized = false;
	/** Only while Initialize runs. */
	bool bInitializing = false;
	/** The work allowance of the control whose EvaluateChildren runs. */
	bool bChildWorkAllowed = false;
	/** Budget left in the current tick. */
	int32 WorkRemaining = 0;
	/** +1 at every entry of any occurrence; never reset. */
	int64 LastActivation = 0;
	/** +1 per accepted tick; never reset. */
	int64 TickNumber = 0;
	/** Accepted elapsed time since Initialize, in seconds. */
	double GameTime = 0.0;

	// Identity and owner.
	/** Made by every successful Initialize; the instance of every token. */
	FGuid InstanceId;
	/** The context's owner at Initialize. */
	TWeakObjectPtr<UObject> BoundOwner;
	/** The context had an owner at Initialize. */
	bool bHasBoundOwner = false;
	/** The bound owner is an actor, so it can be destroyed; read once, since an object's class never changes. */
	bool bBoundOwnerIsActor = false;

	FBtCallbackQueue Queue;
	FBtResourceTable Resources;
	FBtRandomStream RandomStream;
	FBtTraceBuffer TraceEvents;
	FBtDebugState Debug;

	// Referenced objects, reported to the garbage collector.
	UBtDefinition* Definition = nullptr;
	UBtContext* Context = nullptr;
	/** One node per occurrence, at the same index. */
	TArray<UBtRuntimeNode*> Nodes;
	/**
	 * The tables of a definition collected while this instance used it, made only then; Occurrences
	 * and GlobalOccurrences then view these copies.
	 */
	struct FRetainedTables
	{
		TArray<FBtNodeOccurrence> Occurrences;
		TArray<int32> Globals;
	};
	std::unique_ptr<FRetainedTables> Retained;
	FBtRareText LastError;
};
