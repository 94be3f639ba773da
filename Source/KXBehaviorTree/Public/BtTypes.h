// The module's shared vocabulary: results, phases, exit reasons, states, kinds and the small value types.
#pragma once

#include "CoreMinimal.h"
#include "BtEvent.h"
#include "UObject/EnumNames.h"

/** Result of a node callback, of an evaluation and of an instance tick. */
enum class EBtResult : uint8
{
	Running = 0,
	Success = 1,
	Failure = 2,
};

/** Lifecycle phase of one occurrence inside one instance. Running and Stopping count as active. */
enum class EBtPhase : uint8
{
	Inactive = 0,
	Running = 1,
	Stopping = 2,
	Complete = 3,
};

/** Why an occurrence left Running; handed to Cancel and Exit. */
enum class EBtExitReason : uint8
{
	Succeeded = 0,
	Failed = 1,
	Cancelled = 2,
	ContinuationFailed = 3,
	Shutdown = 4,
	OwnerInvalidated = 5,
	Faulted = 6,
};

/** State of a whole instance. */
enum class EBtInstanceState : uint8
{
	Uninitialized = 0,
	Stopped = 1,
	Running = 2,
	Stopping = 3,
	Faulted = 4,
};

/** Kind of a declaration; the executor itself never reads it. */
enum class EBtNodeKind : uint8
{
	Invalid = 0,
	Task = 1,
	Selector = 2,
	Sequence = 3,
	ParallelAll = 4,
	Subtree = 5,
	Every = 6,
	Wait = 7,
	Timeout = 8,
	Cooldown = 9,
	Repeat = 10,
	Retry = 11,
	ForceSuccess = 12,
	ForceFailure = 13,
	MainWithCompanions = 14,
	Services = 15,
	Random = 16,
	WeightedRandom = 17,
	Recover = 18,
	Resource = 19,
	Control = 20,
};

/** Value family of a provider. */
enum class EBtValueType : uint8
{
	Invalid = 0,
	Vector = 1,
	Actor = 2,
	Object = 3,
	Class = 4,
	Bool = 5,
	Int = 6,
	Float = 7,
	Name = 8,
	Duration = 9,
	Tag = 10,
	Tags = 11,
};

/** Kind of a trace record. Trace records and snapshots store the raw byte. */
enum class EBtTraceKind : uint8
{
	CanEnter = 0,
	CanContinue = 1,
	GuardEnter = 2,
	GuardContinue = 3,
	Enter = 4,
	Tick = 5,
	Cancel = 6,
	Acknowledged = 7,
	Exit = 8,
	Completion = 9,
	RejectedCallback = 10,
	BlockedByProtection = 11,
	ProviderRead = 12,
	ProviderWrite = 13,
	EventQueued = 14,
	EventDelivered = 15,
	EventRejected = 16,
	IntervalSkipped = 17,
	RandomChoice = 18,
	ResourceClaim = 19,
	ResourceConflict = 20,
	ResourceRelease = 21,
	Fault = 22,
	ControlProbe = 23,
	ControlStatus = 24,
	ControlEvaluate = 25,
};

DECLARE_ENUM_NAMES(EBtResult, TEXT("Running"), TEXT("Success"), TEXT("Failure"))
DECLARE_ENUM_NAMES(EBtPhase, TEXT("Inactive"), TEXT("Running"), TEXT("Stopping"), TEXT("Complete"))
DECLARE_ENUM_NAMES(EBtExitReason, TEXT("Succeeded"), TEXT("Failed"), TEXT("Cancelled"), TEXT("ContinuationFailed"),
	TEXT("Shutdown"), TEXT("OwnerInvalidated"), TEXT("Faulted"))
DECLARE_ENUM_NAMES(EBtInstanceState, TEXT("Uninitialized"), TEXT("Stopped"), TEXT("Running"), TEXT("Stopping"), TEXT("Faulted"))
DECLARE_ENUM_NAMES(EBtNodeKind, TEXT("Invalid"), TEXT("Task"), TEXT("Selector"), TEXT("Sequence"), TEXT("ParallelAll"),
	TEXT("Subtree"), TEXT("Every"), TEXT("Wait"), TEXT("Timeout"), TEXT("Cooldown"), TEXT("Repeat"), TEXT("Retry"),
	TEXT("ForceSuccess"), TEXT("ForceFailure"), TEXT("MainWithCompanions"), TEXT("Services"), TEXT("Random"),
	TEXT("WeightedRandom"), TEXT("Recover"), TEXT("Resource"), TEXT("Control"))
DECLARE_ENUM_NAMES(EBtValueType, TEXT("Invalid"), TEXT("Vector"), TEXT("Actor"), TEXT("Object"), TEXT("Class"), TEXT("Bool"),
	TEXT("Int"), TEXT("Float"), TEXT("Name"), TEXT("Duration"), TEXT("Tag"), TEXT("Tags"))
DECLARE_ENUM_NAMES(EBtTraceKind, TEXT("CanEnter"), TEXT("CanContinue"), TEXT("GuardEnter"), TEXT("GuardContinue"),
	TEXT("Enter"), TEXT("Tick"), TEXT("Cancel"), TEXT("Acknowledged"), TEXT("Exit"), TEXT("Completion"),
	TEXT("RejectedCallback"), TEXT("BlockedByProtection"), TEXT("ProviderRead"), TEXT("ProviderWrite"),
	TEXT("EventQueued"), TEXT("EventDelivered"), TEXT("EventRejected"), TEXT("IntervalSkipped"), TEXT("RandomChoice"),
	TEXT("ResourceClaim"), TEXT("ResourceConflict"), TEXT("ResourceRelease"), TEXT("Fault"), TEXT("ControlProbe"),
	TEXT("ControlStatus"), TEXT("ControlEvaluate"))

/**
 * Identifies one activation of one occurrence in one instance.
 * "Capture on entry and return this exact token from an asynchronous callback, on the game thread."
 */
struct FBtActivationToken
{
	/** The instance's identifier, made afresh by every successful Initialize. */
	FGuid Instance;
	/** Occurrence index in the compiled definition. */
	int32 Occurrence = -1;
	/** Instance-wide activation counter at entry; never reset, not even by Reset. */
	int64 Activation = 0;

	bool operator==(const FBtActivationToken&) const = default;
};

/** A length of game time. Authoring accepts a plain float64 as seconds. */
struct FBtDuration
{
	double Seconds = 0.0;

	bool operator==(const FBtDuration&) const = default;
};

/** One record of an instance's bounded per-tick trace. */
struct FBtTraceEvent
{
	FBtActivationToken Token;
	int64 TickNumber = 0;
	double GameTime = 0.0;
	EBtTraceKind Kind = EBtTraceKind::Enter;
	EBtResult Result = EBtResult::Running;
	EBtExitReason Reason = EBtExitReason::Succeeded;
	FString Detail;
};

/** One entry of an instance's callback queue: a completion, an acknowledgement or an event. */
struct FBtQueuedCallback
{
	FBtEvent Event;
	bool bEvent = false;
	FBtActivationToken Token;
	EBtResult Result = EBtResult::Running;
	bool bAcknowledge = false;
};
