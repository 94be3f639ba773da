#pragma once

// One instance under the soak: its objects, random stream, shadow model and random steps.
//
// Everything it draws comes from its own stream, so an instance run alone repeats exactly what it
// did inside a pool.

#include "BtInstance.h"
#include "SoakCheckers.h"
#include "SoakModel.h"
#include "SoakNodes.h"
#include "SoakRandom.h"
#include "SoakTrees.h"
#include "UObject/StrongObjectPtr.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The step being taken, for a report when the process dies in it. */
struct FSoakPosition
{
	static inline std::atomic<uint64_t> Seed{0};
	static inline std::atomic<int32_t> Instance{-1};
	static inline std::atomic<int64_t> Step{0};
};

/** Figures of a whole soak run. */
struct FSoakStats
{
	int64_t Instances = 0;
	int64_t Steps = 0;
	int64_t Callbacks = 0;
	int64_t Ticks = 0;
	int64_t Violations = 0;
	/** Steps taken a second time by twins. */
	int64_t TwinSteps = 0;
	/** How often the newer families were exercised: random picks, resource claims, entries of time controls. */
	int64_t RandomChoices = 0;
	int64_t ResourceClaims = 0;
	int64_t TimedEntries = 0;
	/** Writes to the context-backed slot: by tasks (accepted, refused) and by SetTo. */
	int64_t SlotWrites = 0;
	int64_t SlotWritesRefused = 0;
	int64_t SetToWrites = 0;
	/** Debug capture: snapshots checked after steps, capture switched on or off, packets read back from the trace stream. */
	int64_t Snapshots = 0;
	int64_t CaptureToggles = 0;
	int64_t Packets = 0;

	/** The hosting soak: worlds, frames, brains, node callbacks, and how often each hosting case came up. */
	int64_t Worlds = 0;
	int64_t Frames = 0;
	int64_t Brains = 0;
	int64_t HostedCallbacks = 0;
	int64_t EndPlays = 0;
	/** Ends of play that left the instance to the runtime subsystem, and those it cleaned up. */
	int64_t Retirements = 0;
	int64_t Replacements = 0;
	int64_t Rebuilds = 0;
	int64_t Reloads = 0;
	int64_t AuthorityChanges = 0;
	int64_t StopSourceChanges = 0;
	int64_t Pauses = 0;
	int64_t Acknowledgements = 0;
	int64_t Collections = 0;
};

/** Where violations go: printed with seed, instance and step, counted in the stats. */
struct FSoakOutput
{
	FSoakStats Stats;
	bool bVerbose = false;
	/** Violations printed per instance; the rest are only counted. */
	int32_t PrintLimit = 8;
	/** The first violation's coordinates, for the replay hint. */
	bool bHasFirst = false;
	uint64_t FirstSeed = 0;
	int32_t FirstInstance = 0;
	int64_t FirstStep = 0;
};

class FSoakInstance final : public ISoakNodeHost, public ISoakReporter
{
public:
	/** A twinned instance keeps a fixed random seed, so that a second one made alike draws the same. */
	FSoakInstance(uint64_t InSeed, int32_t InIndex, const std::vector<std::unique_ptr<ISoakChecker>>& InCheckers, FSoakOutput& InOutput, bool bInTwinned = false);
	~FSoakInstance() override;
	FSoakInstance(const FSoakInstance&) = delete;
	FSoakInstance& operator=(const FSoakInstance&) = delete;

	/** One random step. */
	void Step();
	/** Releases all work as a host finally would, resets and drops every object. */
	void Teardown();

	int64_t GetStep() const { return StepNumber; }
	/** RandomChoice records of the last step, and the instance's state after it. */
	const std::vector<std::string>& GetStepChoices() const { return Model.StepChoices; }
	EBtInstanceState GetState() const { return Instance->GetState(); }
	/** The instance object driven now; null once torn down. */
	const UBtInstance* GetInstanceObject() const { return Instance.Get(); }

	/** A packet the trace reader decoded while this instance took its step. */
	void OnSnapshotPacket(const FBtDebugSnapshot& Packet);

	// ISoakNodeHost
	void Begin(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args) override;
	void End(const UBtRuntimeNode& Node, ESoakCallback Kind, EBtResult Result, bool bAnswer) override;
	EBtResult DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideCheck(const UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason) override;
	void Act(UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideGuard(int32 GuardIndex, bool bEntry) override;
	bool DecideStore() override;
	bool CollectDuringInitialize(UBtRuntimeNode& Node) override;

	// ISoakReporter
	void Report(const char* Family, const std::string& Message) override;

private:
	/** How one running task activation ends. */
	struct FTaskPlan
	{
		enum class EEnd : uint8
		{
			Tick,
			Token,
			Never,
		};
		EEnd End = EEnd::Never;
		int32_t TicksLeft = 0;
		EBtResult Result = EBtResult::Success;
	};
	/** An answer the driver sends once enough batches were taken. */
	struct FScheduledAnswer
	{
		FBtActivationToken Token;
		bool bAcknowledge = false;
		EBtResult Result = EBtResult::Success;
		int64_t DueBatch = 0;
	};

	// Steps.
	void SendDueAnswers();
	void DoTick(double DeltaTime);
	void DoStart();
	void DoStop(EBtExitReason Reason);
	void DoReset();
	void DoInitialize(bool bResetFirst);
	void DoRandomAnswer();
	void DoEvents(int32_t Count);
	void DoOwnerLoss();
	void DoCollect(int32_t What);
	/**
	 * Marks one object as garbage, as a host may: 1 the definition, 2 the context, 3 a node object
	 * (Node, when given, else one whose callback is not running), 4 a declaration. Whether the
	 * instance was using it.
	 */
	bool MarkAsGarbage(int32_t What, UBtRuntimeNode* Node = nullptr);
	/** A collection from inside a callback, now and then, of an object the instance may use. */
	void MaybeCollectFromCallback(const char* Callback);
	void DoRetire();
	void DoRescue();
	void Configure();
	/** Compiles a tree with invalid declarations, which must fail with one of their messages. */
	void CompileFlawedTree();
	/** Hands the trace records stored since the last read to the checkers. */
	void ReadTrace();
	/** Turns debug capture on or off the way this instance is watched; nothing for unwatched ones. */
	void ApplyCapture(bool bOn);

	// The context-backed slot: every write either stores its whole value or leaves the store as it was.
	/** The store of the instance's context, once its expected contents follow it; null without one. */
	USoakContext* SlotStore();
	/** A write of a random value through the node's "Slot" input; from a pure check it must be refused. */
	void WriteSlot(const UBtRuntimeNode& Node, bool bFromPureCheck);
	void ReadSlot(const UBtRuntimeNode& Node);
	/** The store holds what the accepted writes put there. */
	void CheckSlotStore(const char* After);

	// Answers and events, checked and applied to the model.
	bool Answer(bool bAcknowledge, const FBtActivationToken& Token, EBtResult Result, UBtRuntimeNode* ThroughNode = nullptr);
	bool SendOneEvent(bool bFromPureCallback);
	void CallFromCallback(UBtRuntimeNode& Node);

	FSoakStepEvent BeginStep(FSoakStepEvent::EAction Action) const;
	void EndStep(FSoakStepEvent& Event);
	FSoakCallbackEvent MakeCallbackEvent(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args) const;
	const FSoakNodeScript& ScriptOf(const UBtRuntimeNode& Node) const;
	FBtActivationToken RandomToken();
	void Say(const std::string& Line) const;

	uint64_t Seed;
	int32_t Index;
	bool bTwinned;
	FSoakRandom Random;
	const std::vector<std::unique_ptr<ISoakChecker>>& Checkers;
	FSoakOutput& Output;
	int64_t StepNumber = 0;
	int32_t Printed = 0;

	TStrongObjectPtr<UBtInstance> Instance;
	TStrongObjectPtr<UBtDefinition> Definition;
	TStrongObjectPtr<UBtContext> Context;
	TStrongObjectPtr<UObject> Owner;
	FSoakTree Tree;
	/** The definition lost a declaration and can no longer be initialized. */
	bool bDefinitionBroken = false;
	std::vector<int32_t> ScriptOfOccurrence;
	bool bHasBoundOwner = false;
	/** Ticks advance the game clock by binary fractions only. */
	bool bExactClock = false;
	bool bOwnerGone = false;

	FSoakModel Model;
	std::map<FSoakActivationKey, FTaskPlan> Plans;
	std::vector<FScheduledAnswer> Scheduled;
	std::vector<FBtActivationToken> SeenTokens;
	bool GuardEnter[USoakGuard::Count] = {true, true, true, true};
	bool GuardContinue[USoakGuard::Count] = {true, true, true, true};
	/** The store the expected slot contents below describe. */
	const USoakContext* TrackedStore = nullptr;
	int32_t ExpectedSlotValue = 0;
	int32_t ExpectedSlotWrites = 0;
	/** Callbacks running now, to keep calls from inside them from nesting too deep. */
	int32_t CallbackDepth = 0;
	/** The nodes whose callbacks run now: a collection from a callback leaves them alone, since their code still runs. */
	std::vector<const UBtRuntimeNode*> CallbackNodes;
	/** A callback of this step collected an object the instance used; the step must end with the instance faulted. */
	bool bCollectedInStep = false;
	/** A node's Initialize collected an object the instance used; Initialize must refuse. */
	bool bCollectedInInitialize = false;

	/** How debug capture watches the instance: not at all (every third is watched), by its capture flag, or by an observer. */
	enum class ECapture : uint8
	{
		None,
		Flag,
		Observer,
	};
	ECapture Capture = ECapture::None;
	bool bCaptureOn = false;
	/** Draws when capture goes off and on again; its own stream, so that the instance's steps stay as they were without capture. */
	FSoakRandom CaptureRandom;
};
