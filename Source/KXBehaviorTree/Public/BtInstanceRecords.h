// What an instance keeps per occurrence and per call: the runtime records, the provider-call frame and the debug capture switches.
#pragma once

#include "CoreUObject.h"
#include "BtTypes.h"

#include <atomic>
#include <memory>

struct FBtDebugRecords;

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

	/** The once-per-tick steps, marked in the tick MarkTick; in any other tick none is marked. */
	enum class EStep : uint8
	{
		EntryChecked = 1,
		Evaluated = 2,
		StatusChecked = 4,
	};
	bool HasStep(EStep Step, int64 Tick) const { return MarkTick == Tick && (Steps & uint8(Step)) != 0; }
	void MarkStep(EStep Step, int64 Tick)
	{
		if (MarkTick != Tick)
		{
			MarkTick = Tick;
			Steps = 0;
		}
		Steps = uint8(Steps | uint8(Step));
	}
	/** Marks the step; false, marking nothing, when it was marked in this tick already. */
	bool MarkStepOnce(EStep Step, int64 Tick)
	{
		if (MarkTick != Tick)
		{
			MarkTick = Tick;
			Steps = uint8(Step);
			return true;
		}
		if ((Steps & uint8(Step)) != 0)
		{
			return false;
		}
		Steps = uint8(Steps | uint8(Step));
		return true;
	}

	/** Back to the defaults a branch reset restores; what the compiled occurrence is stays. */
	void Reset()
	{
		// Built once, since bit fields make building a record slow.
		static constexpr FBtOccurrenceRuntime Fresh{};
		const FTraits Kept = Traits;
		*this = Fresh;
		Traits = Kept;
	}

	int64 Activation = 0;
	int64 MarkTick = -1;
	// One of the two at a time: a stopping occurrence is never ticked again before a reset.
	union
	{
		/** While Running: elapsed time not yet handed to Tick. */
		double PendingDeltaTime = 0.0;
		/** While Stopping: the game time the stop began. */
		double StopStartTime;
	};
	FName Resource;
	/** Children that are Running or Stopping, each from the moment its Enter has answered; a non-concurrent control has at most one. */
	uint16 ActiveChildren = 0;
	EBtPhase Phase = EBtPhase::Inactive;
	EBtResult Result = EBtResult::Running;
	EBtExitReason ExitReason = EBtExitReason::Succeeded;
	/** Set around every evaluation: a second evaluation inside it is reentrant. */
	bool bEvaluating : 1 = false;
	bool bEntryAllowed : 1 = false;
	bool bCancelRequested : 1 = false;
	bool bCancelDelivered : 1 = false;
	bool bCancelReleased : 1 = false;
	bool bCallbackQueued : 1 = false;
	/** What the pending answer is: an acknowledgement, or else a completion. */
	bool bQueuedAcknowledgement : 1 = false;
	/** EStep bits of the tick MarkTick; a whole byte, so that marking is a plain store. */
	uint8 Steps = 0;
	FTraits Traits;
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
 * What makes the instance's debug capture active, and what runs on across its records. The
 * records themselves (per-node records, the last snapshot, the tick's capture bookkeeping) are
 * made when capture is first active at a capture point and freed when they are dropped, so an
 * instance that does not capture carries none of their memory.
 */
struct FBtDebugState
{
	FBtDebugState();
	~FBtDebugState();

	/** The capture flag is set or an observer is registered; atomic, so that any thread may ask. */
	std::atomic<bool> bCapturing{false};
	/** Set by SetDebugCaptureEnabled. */
	bool bDebugCaptureEnabled = false;
	/**
	 * Evaluations are timed: set while capturing from the start of a tick, or from the moment an
	 * observer or the flag starts capture during one, until the tick ends or the records are dropped.
	 * Evaluation tests this alone, so that it does not ask the trace channel once per occurrence.
	 */
	bool bTimingEvaluations = false;
	/** Registered observers, never negative. */
	int32 DebugObserverCount = 0;
	/** Entries refused or evicted from the per-node lists; counts from construction, never reset. */
	int32 DroppedDebugEntries = 0;
	/** +1 per captured snapshot; counts from construction, never reset. */
	int64 SnapshotRevision = 0;
	/** The host shown in snapshots; every brain sets itself, capturing or not. */
	TWeakObjectPtr<UObject> DebugComponent;
	/** Null while no records are held. */
	std::unique_ptr<FBtDebugRecords> Records;
};
