// The guard-post game of the world program: guards, intruders, and the systems that answer the guards' tasks a few frames later.
#pragma once

#include "BtContextFactory.h"
#include "BtEvent.h"
#include "BtRuntimeSubsystem.h"
#include "BtTypes.h"
#include "KX_BtComponent.h"
#include "Math/Vector.h"
#include "PointGrid.h"
#include "Tickable.h"

#include <random>
#include <vector>

class UBtInstance;
class USceneComponent;
class UWorld;

/** What one guard's tree knows about its guard; lives in the context, never on the shared definition. */
struct FGuardData
{
	int32 Guard = -1;
	/** Where the last alarm this guard heard came from. */
	FVector AlarmPoint = FVector::ZeroVector;
	/** World time until which the alarm holds; negative without one. */
	double AlarmUntil = -1.0;
};

/** A brain that counts its decision ticks. */
class UGuardBrain : public UKX_BtComponent
{
	DECLARE_CLASS(UGuardBrain, UKX_BtComponent, CLASS_None)

public:
	UGuardBrain() = default;

	/** Instance ticks taken while the tree was running. */
	int64 Decisions = 0;

	void Advance(double DeltaTime) override;
};

/** Declares and compiles the guard-post tree; counts how often it was asked to. */
class UGuardPostFactory : public UBtDefinitionFactory
{
	DECLARE_CLASS(UGuardPostFactory, UBtDefinitionFactory, CLASS_None)

public:
	UGuardPostFactory() = default;

	static inline int32 Builds = 0;

	UBtDefinition* Build_Implementation() const override;
};

/** Fills each guard's context with its guard number. */
class UGuardContextFactory : public UBtContextFactory
{
	DECLARE_CLASS(UGuardContextFactory, UBtContextFactory, CLASS_None)

public:
	UGuardContextFactory() = default;

	UBtContext* CreateContext_Implementation(AActor* Owner, FString& Error) const override;
};

/**
 * The game: guards patrol between points around their post, intruders wander, and the game's
 * movement and combat systems answer the guards' tasks by completing their activations (or
 * acknowledging their cancellation) a few frames later. Ticked by the frame loop after the
 * components, like any tickable object.
 */
class FGuardPostGame final : public FTickableGameObject
{
public:
	struct FGuard
	{
		/** Both null once the guard left play: the collector reclaims them. */
		AActor* Actor = nullptr;
		UGuardBrain* Brain = nullptr;
		/** The brain's decisions when it left play. */
		int64 DecisionsBeforeEndPlay = 0;
		/** World time before which a new radio report has nothing to say. */
		double NextReport = 0.0;
		FVector Waypoints[3];
	};

	/**
	 * What the game's movement and queries read of a guard every frame, apart from the rest and
	 * small, so that tens of thousands of guards' worth stays in cache between frames.
	 */
	struct FGuardSpot
	{
		/** The actor's location. */
		FVector Location = FVector::ZeroVector;
		/** The actor's root, moved along with the guard; null once the guard left play. */
		USceneComponent* Root = nullptr;
	};

	struct FIntruder
	{
		FVector Position = FVector::ZeroVector;
		FVector Heading = FVector::ZeroVector;
		int32 Hits = 0;
	};

	/** What a movement request walks to. */
	enum class EGoal : uint8
	{
		Waypoint,
		Alarm,
		Intruder,
	};

	FGuardPostGame(UWorld& InWorld, int32 GuardCount, uint32 Seed);
	~FGuardPostGame() override { Current = nullptr; }

	static FGuardPostGame* Get() { return Current; }

	UWorld& GetWorld() const { return World; }
	const TArray<FGuard>& GetGuards() const { return Guards; }
	/** False once the guard left play. */
	bool IsPlaying(int32 Guard) const { return Spots[size_t(Guard)].Root != nullptr; }
	/** The guard a context serves, or null. */
	FGuard* FindGuard(const UBtContext* Context);
	int32 FindGuardIndex(const AActor* Actor) const;
	FVector GetLocation(int32 Guard) const;
	/** The intruder nearest to the guard within Radius, or -1. */
	int32 FindIntruderNear(int32 Guard, double Radius) const;
	/** One of the three waypoints of the guard's round. */
	FVector GetWaypoint(int32 Guard, int32 Waypoint) const;
	double Now() const;

	void Move(UBtInstance& Instance, const FBtActivationToken& Token, int32 Guard, EGoal Goal, FVector Target, double Speed);
	void Strike(UBtInstance& Instance, const FBtActivationToken& Token, int32 Guard, double Damage);
	/** True, and the next report is due in five seconds, when the guard has something to report. */
	bool StartReport(int32 Guard);
	/** Completes the activation with Success after Frames frames. */
	void CompleteLater(UBtInstance& Instance, const FBtActivationToken& Token, int32 Frames);
	/** Answers a cancellation after Frames frames, as the animation of a strike has to finish first. */
	void AcknowledgeLater(UBtInstance& Instance, const FBtActivationToken& Token, int32 Frames);
	/** Drops the guard's waiting request of that activation, if any: it will not be answered. */
	void Forget(int32 Guard, const FBtActivationToken& Token);
	/** Sends the alarm event to every other guard within earshot. */
	void RaiseAlarm(int32 Guard);
	/** A guard's actor leaves play (destroyed); its requests stay answered. */
	void EndPlay(int32 Guard);
	/** A guard with a strike in progress that is neither one of the first Skip nor Except, or -1. */
	int32 FindStrikingGuard(int32 Skip, int32 Except) const;

	int32 GetStrikesLanded() const { return StrikesLanded; }
	/** The "Damage" of every landed strike, as each strike read it from its subtree call. */
	double GetDamageDealt() const { return DamageDealt; }
	int32 GetAlarmsRaised() const { return AlarmsRaised; }
	/** Chases that caught their intruder while the radio held the guard's hands, so that the strike could not claim them. */
	int32 GetStrikesRefusedForHands() const { return StrikesRefusedForHands; }
	/** The guard that raised the first alarm, or -1. */
	int32 GetFirstAlarmGuard() const { return FirstAlarmGuard; }

	void Tick(float DeltaTime) override;
	TStatId GetStatId() const override { RETURN_QUICK_DECLARE_CYCLE_STAT(FGuardPostGame, STATGROUP_Tickables); }

private:
	struct FRequest
	{
		/** Requests are numbered in the order they are made, and served in that order. */
		int64 Id = 0;
		TWeakObjectPtr<UBtInstance> Instance;
		FBtActivationToken Token;
		int32 Guard = -1;
		EGoal Goal = EGoal::Waypoint;
		FVector Target = FVector::ZeroVector;
		double Speed = 0.0;
		int32 FramesLeft = 0;
		double Damage = 0.0;
		bool bStrike = false;
		bool bAcknowledge = false;
		bool bComplete = false;
		/** Answered or forgotten: skipped, and dropped at the end of the game's tick. */
		bool bGone = false;
	};

	/** A guard's request that its task's exit forgets. */
	struct FWaiting
	{
		FBtActivationToken Token;
		int64 Id = 0;
	};

	/** Queues the request and, unless it acknowledges a cancellation, lists it as its guard's. */
	void AddRequest(FRequest Request);
	/** The request of that number, or null once it was dropped. */
	FRequest* FindRequest(int64 Id);
	const FRequest* FindRequest(int64 Id) const;
	/** Marks the request answered and drops it from its guard's list. */
	void Retire(FRequest& Request);
	void MoveGuard(int32 Guard, const FVector& To);
	void PlaceIntruder(int32 Intruder, const FVector& To);

	/** A radio report of the guard is under way. */
	bool IsReporting(int32 Guard) const;
	void MoveIntruders(double DeltaTime);
	/** True once the request is answered. */
	bool Progress(FRequest& Request, double DeltaTime);
	/** Completes the request's activation with Result, unless its instance is gone; true. */
	bool Answer(const FRequest& Request, EBtResult Result);
	FVector RandomEdgePoint();

	static inline FGuardPostGame* Current = nullptr;

	UWorld& World;
	TArray<FGuard> Guards;
	/** Per guard, by guard number. */
	std::vector<FGuardSpot> Spots;
	TMap<const AActor*, int32> GuardByActor;
	TArray<FIntruder> Intruders;
	std::vector<FRequest> Requests;
	/** Requests marked gone and not yet dropped. */
	size_t GoneRequests = 0;
	int64 NextRequestId = 0;
	/**
	 * Per guard, its requests that are neither answered nor forgotten, bar acknowledgements: a
	 * guard has a few at most, and a task's exit finds its own among them. Each list keeps its
	 * storage, so that steady play allocates nothing for them.
	 */
	std::vector<std::vector<FWaiting>> WaitingByGuard;
	FPointGrid GuardGrid;
	FPointGrid IntruderGrid;
	/** Reused by RaiseAlarm: each alarm only moves the event's point, and receivers get copies. */
	std::vector<int32> Hearers;
	FBtEvent AlarmEvent;
	std::mt19937 Random;
	int32 StrikesLanded = 0;
	double DamageDealt = 0.0;
	int32 AlarmsRaised = 0;
	int32 FirstAlarmGuard = -1;
	int32 StrikesRefusedForHands = 0;
};
