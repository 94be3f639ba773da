#pragma once

// The soak's shadow of one instance: what every activation has been through, and what its clock, claims and calls imply.
//
// It is built from the node callbacks and the answers the driver sent, independently of the
// executor's own records.

#include "BtTypes.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

/** Node callbacks the soak observes. Work callbacks spend budget and need a running instance. */
enum class ESoakCallback : uint8
{
	CanEnter,
	CanContinue,
	Guard,
	Enter,
	Tick,
	CheckStatus,
	EvaluateChildren,
	OnEvent,
	Cancel,
	Exit,
};

const char* SoakCallbackName(ESoakCallback Kind);
/** Everything but Cancel and Exit. */
bool IsWorkCallback(ESoakCallback Kind);
/** The work callbacks that each spend a unit of their own (the children evaluation shares its node's). */
bool SpendsOwnWork(ESoakCallback Kind);

/** What a callback was handed, besides its node. */
struct FSoakCallbackArgs
{
	/** The allowance of an EvaluateChildren. */
	bool bAllowWork = true;
	/** The reason of a Cancel or Exit. */
	EBtExitReason Reason = EBtExitReason::Succeeded;
	/** A control's own CanEnter answer, before the soak's. */
	bool bOwnAdmission = true;
};

struct FSoakNodeScript;

/** One node callback as it starts (or, for the end hooks, as it returns). */
struct FSoakCallbackEvent
{
	ESoakCallback Kind = ESoakCallback::Enter;
	int32 Occurrence = -1;
	/** The occurrence's current token as the node sees it. */
	FBtActivationToken Token;
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	bool bInTick = false;
	FSoakCallbackArgs Args;
	/** The script of the node's declaration; never null. */
	const FSoakNodeScript* Script = nullptr;
	double GameTime = 0.0;
	/** The phase of the occurrence's parent; Inactive for roots and globals, which have none. */
	int32 Parent = -1;
	EBtPhase ParentPhase = EBtPhase::Inactive;
	/** Some child occurrence is Running or Stopping. */
	bool bChildActive = false;
};

/** A completion or acknowledgement sent to the instance, with its answer. */
struct FSoakAnswerEvent
{
	bool bAcknowledge = false;
	FBtActivationToken Token;
	EBtResult Result = EBtResult::Success;
	bool bAccepted = false;
};

/** One activation of one occurrence, keyed by its token. */
struct FSoakActivation
{
	bool bEntered = false;
	/** Enter, Tick, CheckStatus or EvaluateChildren answered a terminal result. */
	bool bTerminalReturned = false;
	bool bCancelDelivered = false;
	/** Cancel answered false: the activation keeps its work until acknowledged. */
	bool bNeedsAcknowledgement = false;
	bool bAcknowledgementAccepted = false;
	/** The node object was collected: the activation ends without callbacks. */
	bool bLost = false;
	/** A violation about its release was reported; no second one. */
	bool bReleaseReported = false;
	int32 Exits = 0;
	double CancelGameTime = 0.0;
	/** Batches taken when the acknowledgement was accepted: the next batch applies it. */
	int64_t AcknowledgedAtBatch = -1;

	/** The accepted answer not yet taken into a batch, if any. */
	bool bAnswerQueued = false;
	bool bQueuedIsAcknowledgement = false;
	int64_t QueuedAtBatch = -1;
	/** A cancellation withdrew the queued completion: it will be refused. */
	bool bQueuedWithdrawn = false;

	/** Timed controls: the duration sampled at entry (0 when unreadable) and the deadline it gives. */
	double SampledDuration = 0.0;
	double Deadline = 0.0;
	/** Enter of a Wait or Timeout answered Running: its deadline is live. */
	bool bDeadlineLive = false;
	/** Every: game time from which the next working evaluation is due. */
	double NextWorkTime = 0.0;
};

/** One callback running now; callbacks nest while a control evaluates its children. */
struct FSoakFrame
{
	ESoakCallback Kind = ESoakCallback::Enter;
	int32 Occurrence = -1;
	/** An EvaluateChildren that may not give work to its children (no Enter, no Tick below it). */
	bool bThrottled = false;
};

/** A resource the trace shows held, and by which activation. */
struct FSoakClaim
{
	int32 Occurrence = -1;
	int64_t Activation = 0;
};

using FSoakActivationKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int64_t>;
FSoakActivationKey SoakKeyOf(const FBtActivationToken& Token);

class FSoakModel
{
public:
	std::map<FSoakActivationKey, FSoakActivation> Activations;
	/** Identifier of the current initialization, and those of earlier ones. */
	FGuid InstanceId;
	std::vector<FGuid> FormerInstanceIds;
	/** Ticks that took a batch of queued answers. */
	int64_t BatchesTaken = 0;
	/** Events accepted since the last batch was taken. */
	int32_t EventsQueued = 0;
	bool bInTick = false;
	/** Budget of the running tick, and the units its callbacks needed so far. */
	int32_t TickBudget = 0;
	int32_t TickSpending = 0;

	/** The compiled tree of the current initialization: each occurrence's parent and path. */
	std::vector<int32> Parents;
	std::vector<std::string> Paths;
	/** The occurrence's node is one of the soak's classes; a subtree call's node is not, and is not followed. */
	std::vector<bool> Observed;
	/** The callbacks running now, outermost first. */
	std::vector<FSoakFrame> Frames;
	/** Cooldown per occurrence: game time from which entry is admitted again; node objects keep it until a teardown. */
	std::map<int32, double> CooldownEnds;
	/** Resource names (lower case) held according to the trace; only known while no record of an active claim was dropped. */
	std::map<std::string, FSoakClaim> Claims;
	bool bClaimsKnown = true;
	/** Trace records already read: of which instance object and initialization, in which tick, how many. */
	const void* TraceInstance = nullptr;
	FGuid TraceInstanceId;
	int64_t TraceTick = -1;
	int32 TraceRead = 0;
	int32 TraceDropped = 0;
	/** RandomChoice records of the step being taken ("occurrence result detail"), for comparison with a twin. */
	std::vector<std::string> StepChoices;
	/** Debug capture: of which instance object, the highest snapshot revision seen and the last one checked in full. */
	const void* SnapshotInstance = nullptr;
	int64_t SnapshotRevisionSeen = 0;
	int64_t SnapshotRevisionChecked = 0;

	FSoakActivation* Find(const FBtActivationToken& Token);
	bool IsPending(const FSoakActivation& Activation) const
	{
		return Activation.bAnswerQueued && !Activation.bQueuedWithdrawn && Activation.QueuedAtBatch == BatchesTaken;
	}

	/** Applies a callback after the checkers saw it. */
	void ApplyCallbackStart(const FSoakCallbackEvent& Event);
	void ApplyCallbackEnd(const FSoakCallbackEvent& Event, EBtResult Result, bool bAnswer);
	void ApplyAnswer(const FSoakAnswerEvent& Event);
	/** A tick is about to take the queue as its batch. */
	void TakeBatch();
	/** Start, Reset and Initialize empty the queue. */
	void DropQueue();
	/** A successful Initialize: a new identifier; earlier tokens are stale from now on. */
	void Rebind(const FGuid& NewId);
	/** The node of this occurrence was collected: its live activation ends without callbacks. */
	void LoseOccurrence(int32 Occurrence);
};
