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
	FSoakInstance(uint64_t InSeed, int32_t InIndex, const std::vector<std::unique_ptr<ISoakChecker>>& InCheckers, FSoakOutput& InOutput);
	~FSoakInstance() override;
	FSoakInstance(const FSoakInstance&) = delete;
	FSoakInstance& operator=(const FSoakInstance&) = delete;

	/** One random step. */
	void Step();
	/** Releases all work as a host finally would, resets and drops every object. */
	void Teardown();

	int64_t GetStep() const { return StepNumber; }

	// ISoakNodeHost
	void Begin(const UBtRuntimeNode& Node, ESoakCallback Kind) override;
	void End(const UBtRuntimeNode& Node, ESoakCallback Kind, EBtResult Result, bool bAnswer) override;
	EBtResult DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideCheck(const UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason) override;
	void Act(UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideGuard(int32 GuardIndex, bool bEntry) override;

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
	void DoRetire();
	void DoRescue();
	void Configure();

	// Answers and events, checked and applied to the model.
	bool Answer(bool bAcknowledge, const FBtActivationToken& Token, EBtResult Result, UBtRuntimeNode* ThroughNode = nullptr);
	bool SendOneEvent(bool bFromPureCallback);
	void CallFromCallback(UBtRuntimeNode& Node);

	FSoakStepEvent BeginStep(FSoakStepEvent::EAction Action) const;
	void EndStep(FSoakStepEvent& Event);
	FSoakCallbackEvent MakeCallbackEvent(const UBtRuntimeNode& Node, ESoakCallback Kind) const;
	const FSoakNodeScript& ScriptOf(const UBtRuntimeNode& Node) const;
	FBtActivationToken RandomToken();
	void Say(const std::string& Line) const;

	uint64_t Seed;
	int32_t Index;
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
	bool bOwnerGone = false;

	FSoakModel Model;
	std::map<FSoakActivationKey, FTaskPlan> Plans;
	std::vector<FScheduledAnswer> Scheduled;
	std::vector<FBtActivationToken> SeenTokens;
	bool GuardEnter[USoakGuard::Count] = {true, true, true, true};
	bool GuardContinue[USoakGuard::Count] = {true, true, true, true};
	/** Callbacks running now, to keep calls from inside them from nesting too deep. */
	int32_t CallbackDepth = 0;
};
