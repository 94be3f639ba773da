#pragma once

// The soak's invariants, one checker per family.
//
// Each sees the node callbacks, the answers and events sent, the calls made from inside callbacks
// and the end of every step, against the shadow model as it was before the event. New families
// plug in through MakeSoakCheckers.

#include "Debug/BtDebugSnapshot.h"
#include "SoakModel.h"

#include <memory>
#include <string>
#include <vector>

class UBtInstance;

/** Where the checkers file what they find. */
class ISoakReporter
{
public:
	virtual ~ISoakReporter() = default;
	virtual void Report(const char* Family, const std::string& Message) = 0;
};

/** What the driver did in one step, and how the instance stood before and after. */
struct FSoakStepEvent
{
	enum class EAction : uint8
	{
		Tick,
		Start,
		Stop,
		Reset,
		Initialize,
		Collect,
		Other,
	};
	EAction Action = EAction::Other;
	EBtInstanceState Before = EBtInstanceState::Uninitialized;
	EBtInstanceState After = EBtInstanceState::Uninitialized;
	bool bActiveWorkBefore = false;
	bool bInitializedBefore = false;
	bool bInitializedAfter = false;
	/** Start or Initialize answered true. */
	bool bSucceeded = false;
	EBtResult TickResult = EBtResult::Failure;
	int64_t TickNumberBefore = 0;
	int64_t TickNumberAfter = 0;
	/** The collection took away an object the initialized instance used. */
	bool bCollectedUsedObject = false;
	/** The bound owner is gone, and a tick was accepted since. */
	bool bOwnerGoneBeforeTick = false;
};

/** A lifecycle call made from inside a node callback, and what it changed. */
struct FSoakReentrantEvent
{
	enum class ECall : uint8
	{
		Tick,
		Start,
		Reset,
		Initialize,
	};
	ECall Call = ECall::Tick;
	bool bAnswer = false;
	EBtResult TickResult = EBtResult::Failure;
	int64_t TickNumberBefore = 0;
	int64_t TickNumberAfter = 0;
	bool bInitializedAfter = true;
};

/** An event sent to the instance, and whether it was taken. */
struct FSoakSentEvent
{
	bool bAccepted = false;
	/** Sent from a callback that may not write (a guard, a pure check). */
	bool bFromPureCallback = false;
	EBtInstanceState State = EBtInstanceState::Uninitialized;
};

class ISoakChecker
{
public:
	virtual ~ISoakChecker() = default;
	virtual void OnCallback(const FSoakModel& Model, const FSoakCallbackEvent& Event, ISoakReporter& Out) { (void)Model, (void)Event, (void)Out; }
	/** A callback returning: Result for work callbacks, bAnswer for checks and Cancel. */
	virtual void OnCallbackEnd(const FSoakModel& Model, const FSoakCallbackEvent& Event, EBtResult Result, bool bAnswer, ISoakReporter& Out)
	{
		(void)Model, (void)Event, (void)Result, (void)bAnswer, (void)Out;
	}
	/** Trace records stored since the last call, in order; bDropped when the tick dropped some after them. */
	virtual void OnTrace(FSoakModel& Model, const std::vector<FBtTraceEvent>& Records, bool bDropped, ISoakReporter& Out) { (void)Model, (void)Records, (void)bDropped, (void)Out; }
	virtual void OnAnswer(const FSoakModel& Model, const FSoakAnswerEvent& Event, ISoakReporter& Out) { (void)Model, (void)Event, (void)Out; }
	virtual void OnEventSent(const FSoakModel& Model, const FSoakSentEvent& Event, ISoakReporter& Out) { (void)Model, (void)Event, (void)Out; }
	virtual void OnReentrantCall(const FSoakReentrantEvent& Event, ISoakReporter& Out) { (void)Event, (void)Out; }
	/** Instance is null once the driver has dropped it. */
	virtual void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out)
	{
		(void)Model, (void)Instance, (void)Event, (void)Out;
	}
	/** A snapshot packet that the trace reader reassembled and decoded, sent during the instance's step. */
	virtual void OnSnapshotPacket(const FSoakModel& Model, const UBtInstance* Instance, const FBtDebugSnapshot& Packet, ISoakReporter& Out)
	{
		(void)Model, (void)Instance, (void)Packet, (void)Out;
	}
	/** After a whole pool was released, dropped and collected. */
	virtual void AfterTeardown(int32_t LiveObjectsBefore, int32_t LiveObjectsAfter, ISoakReporter& Out) { (void)LiveObjectsBefore, (void)LiveObjectsAfter, (void)Out; }
};

std::vector<std::unique_ptr<ISoakChecker>> MakeSoakCheckers();
