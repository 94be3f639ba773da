// The guard-post tree and the game systems behind its tasks: every request a task makes is answered, or forgotten when the task exits.
#include "GuardPost.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"
#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "GameplayTagsManager.h"
#include "Providers/BtValueProviders.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
	constexpr double NoticeRadius = 15.0;
	constexpr double ChaseGiveUpRadius = 25.0;
	constexpr double StrikeReach = 2.5;
	constexpr double EarshotRadius = 40.0;
	constexpr double AlarmSeconds = 5.0;
	constexpr double PostSpacing = 25.0;
	constexpr double IntruderSpeed = 2.5;
	/** The grids' cells: a post's width, so that a notice or earshot query looks at a few cells. */
	constexpr double CellSize = PostSpacing;

	/** The alarm event's payload. */
	struct FAlarm
	{
		FVector Point = FVector::ZeroVector;
	};

	// The tag is registered on the first call and the same value is returned from then on, so
	// sender and listener compare equal tags.
	FGameplayTag AlarmTag()
	{
		static const FGameplayTag Tag = UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Guard.Alarm")));
		return Tag;
	}

	// Null when there is no context or when its data holds another type, so callers must check the
	// pointer unless a guard above them already has.
	FGuardData* DataOf(UBtContext* Context)
	{
		return Context != nullptr ? Context->Data.GetMutablePtr<FGuardData>() : nullptr;
	}

	// The -1 for missing data can be handed to FindIntruderNear, which answers it with no
	// intruder. Functions that index Guards directly need a real number.
	int32 GuardOf(UBtContext* Context)
	{
		const FGuardData* Data = DataOf(Context);
		return Data != nullptr ? Data->Guard : -1;
	}

	/** An intruder is within notice range; the chase goes on a little further than that. */
	class UIntruderNearGuard : public UBtGuard
	{
		DECLARE_CLASS(UIntruderNearGuard, UBtGuard, CLASS_None)

	public:
		UIntruderNearGuard() = default;

		bool CanEnter_Implementation(UBtContext* Context) const override { return FGuardPostGame::Get()->FindIntruderNear(GuardOf(Context), NoticeRadius) != -1; }
		bool CanContinue_Implementation(UBtContext* Context) const override
		{
			return FGuardPostGame::Get()->FindIntruderNear(GuardOf(Context), ChaseGiveUpRadius) != -1;
		}
	};

	/** The guard heard an alarm that still holds. */
	class UAlarmHeardGuard : public UBtGuard
	{
		DECLARE_CLASS(UAlarmHeardGuard, UBtGuard, CLASS_None)

	public:
		UAlarmHeardGuard() = default;

		bool CanEnter_Implementation(UBtContext* Context) const override
		{
			// The comparison is strict: an alarm heard at second 12 holds until just before second
			// 17. The same test serves for entering and continuing, so the branch loses its
			// permission once the time has run out.
			const FGuardData* Data = DataOf(Context);
			return Data != nullptr && Data->AlarmUntil > FGuardPostGame::Get()->Now();
		}
		bool CanContinue_Implementation(UBtContext* Context) const override { return CanEnter_Implementation(Context); }
	};

	/** Base of the tasks that hand a request to the game and wait for its answer. */
	class UGameTask : public UBtTask
	{
		DECLARE_CLASS(UGameTask, UBtTask, CLASS_Abstract)

	public:
		UGameTask() = default;

		void Exit_Implementation(EBtExitReason) override { FGuardPostGame::Get()->Forget(Guard(), GetActivationToken()); }

	protected:
		int32 Guard() const { return GuardOf(GetContext()); }
		// Dereferences the bound instance unchecked, so it may be used only while the task is
		// bound to a live one.
		UBtInstance& Owner() const { return *GetBoundInstance().Get(); }
	};

	/** Runs at the nearest intruder and raises the alarm; the movement system completes it in reach. */
	class UChaseTask : public UGameTask
	{
		DECLARE_CLASS(UChaseTask, UGameTask, CLASS_None)

	public:
		UChaseTask() = default;

		EBtResult Enter_Implementation() override
		{
			FGuardPostGame& Game = *FGuardPostGame::Get();
			// Raised on every entry, so a chase that starts again alerts the neighbours again. The
			// zero target passed below is not used: for an intruder goal the position is looked up
			// anew each frame.
			Game.RaiseAlarm(Guard());
			Game.Move(Owner(), GetActivationToken(), Guard(), FGuardPostGame::EGoal::Intruder, FVector::ZeroVector, 6.0);
			return EBtResult::Running;
		}
	};

	class UGoToAlarmTask : public UGameTask
	{
		DECLARE_CLASS(UGoToAlarmTask, UGameTask, CLASS_None)

	public:
		UGoToAlarmTask() = default;

		EBtResult Enter_Implementation() override
		{
			// Used without a null check because the task sits under Investigate, whose guard
			// refuses entry when the data is missing. The point is taken once: a newer alarm does
			// not redirect a walk already under way.
			const FGuardData* Data = DataOf(GetContext());
			FGuardPostGame::Get()->Move(Owner(), GetActivationToken(), Guard(), FGuardPostGame::EGoal::Alarm, Data->AlarmPoint, 4.0);
			return EBtResult::Running;
		}
	};

	class UWalkToWaypointTask : public UGameTask
	{
		DECLARE_CLASS(UWalkToWaypointTask, UGameTask, CLASS_None)

	public:
		UWalkToWaypointTask() = default;

		EBtResult Enter_Implementation() override
		{
			int32 Waypoint = 0;
			// Without a waypoint the task fails rather than walking to number 0.
			if (!ReadInput<UBtIntProvider>(FName(TEXT("Waypoint")), Waypoint))
			{
				return EBtResult::Failure;
			}
			FGuardPostGame& Game = *FGuardPostGame::Get();
			Game.Move(Owner(), GetActivationToken(), Guard(), FGuardPostGame::EGoal::Waypoint, Game.GetWaypoint(Guard(), Waypoint), 2.0);
			return EBtResult::Running;
		}
	};

	/**
	 * Strikes an intruder in reach with the subtree's "Damage"; the combat system lands it three
	 * frames later. A strike cannot be broken off at once: its cancellation is acknowledged when the
	 * swing has finished.
	 */
	class UStrikeTask : public UGameTask
	{
		DECLARE_CLASS(UStrikeTask, UGameTask, CLASS_None)

	public:
		UStrikeTask() = default;

		EBtResult Enter_Implementation() override
		{
			FGuardPostGame& Game = *FGuardPostGame::Get();
			// Checked again here because the intruder may have moved since the chase ended, and
			// because the strike after an alarm has no chase before it. Failing at once leaves no
			// request behind.
			if (Game.FindIntruderNear(Guard(), StrikeReach) == -1)
			{
				return EBtResult::Failure;
			}
			double Damage = 1.0;
			if (!ReadInput<UBtFloatProvider>(FName(TEXT("Damage")), Damage))
			{
				Damage = 1.0;
			}
			Game.Strike(Owner(), GetActivationToken(), Guard(), Damage);
			return EBtResult::Running;
		}

		bool Cancel_Implementation(EBtExitReason) override
		{
			FGuardPostGame& Game = *FGuardPostGame::Get();
			Game.Forget(Guard(), GetActivationToken());
			Game.AcknowledgeLater(Owner(), GetActivationToken(), 3);
			return false;
		}
	};

	/**
	 * Reports the chase on the radio, which keeps the guard's hands busy for a third of a second;
	 * a guard that reported within the last five seconds has nothing new to say.
	 */
	class URadioReportTask : public UGameTask
	{
		DECLARE_CLASS(URadioReportTask, UGameTask, CLASS_None)

	public:
		URadioReportTask() = default;

		EBtResult Enter_Implementation() override
		{
			FGuardPostGame& Game = *FGuardPostGame::Get();
			// This call also reserves the next five seconds, so it must be made only when a report
			// will really follow. A refusal succeeds immediately and queues nothing.
			if (!Game.StartReport(Guard()))
			{
				return EBtResult::Success;
			}
			// Twenty frames are a third of a second at 60 frames a second; at another frame rate
			// the report takes a different time.
			Game.CompleteLater(Owner(), GetActivationToken(), 20);
			return EBtResult::Running;
		}
	};

	/** A global task: keeps the last alarm the guard heard. */
	class UListenTask : public UBtTask
	{
		DECLARE_CLASS(UListenTask, UBtTask, CLASS_None)

	public:
		UListenTask() = default;

		void OnEvent_Implementation(const FBtEvent& Event) override
		{
			const FAlarm* Alarm = Event.Payload.GetPtr<FAlarm>();
			FGuardData* Data = DataOf(GetContext());
			// The tag and the payload type must both match before the data is touched. A later
			// alarm overwrites the point and starts the five seconds again, so one guard remembers
			// only the latest.
			if (Event.Tag == AlarmTag() && Alarm != nullptr && Data != nullptr)
			{
				Data->AlarmPoint = Alarm->Point;
				Data->AlarmUntil = FGuardPostGame::Get()->Now() + AlarmSeconds;
			}
		}
	};

	UBtDurationProvider* Seconds(double Value)
	{
		return UBtDurationProvider::Constant(FBtDuration{Value});
	}

	UBtNodeDefinition* Node(UClass* Class, const TCHAR* Label)
	{
		return UBtNodeDefinition::MakeNode(Class, FName(Label));
	}

	UBtNodeDefinition* Collection(EBtNodeKind Kind, const TCHAR* Label)
	{
		return UBtNodeDefinition::MakeCollection(Kind, FName(Label));
	}
}

// --- Brain, factories --------------------------------------------------------------------------

void UGuardBrain::Advance(double DeltaTime)
{
	// The instance and its tick number are noted before the base class runs, to tell afterwards
	// whether this call made the tree decide. A step from tick 41 to 42 counts as one decision,
	// and so would a step to 43. A replaced instance is not counted, and comparing the pointers
	// first keeps the old one from being read in that case.
	const UBtInstance* Before = GetInstance();
	const bool bWasRunning = IsRunning();
	const int64 TicksBefore = Before != nullptr ? Before->GetTickNumber() : 0;
	Super::Advance(DeltaTime);
	if (bWasRunning && GetInstance() == Before && Before->GetTickNumber() > TicksBefore)
	{
		++Decisions;
	}
}

UBtDefinition* UGuardPostFactory::Build_Implementation() const
{
	++Builds;
	// Strike(Damage): one shared body, called with a heavy blow in a fight and a light one after an alarm.
	// Both the strike and the radio report need the guard's hands: two branches of one brain
	// compete for the resource "Hands", and a strike fails at once while the radio holds them.
	UBtNameProvider* const Hands = UBtNameProvider::Constant(FName(TEXT("Hands")));
	UBtSubtreeDefinition* Strike = UBtSubtreeDefinition::Create(FName(TEXT("Strike")));
	// This provider is both what Swing reads and the key that each call binds its own value to, so
	// the same object must be used in all three places. A call that binds nothing gets 1.0.
	UBtFloatProvider* Damage = Strike->Parameters->FloatInput(FName(TEXT("Damage")), UBtFloatProvider::Constant(1.0));
	UBtNodeDefinition* StrikeBody = Collection(EBtNodeKind::Resource, TEXT("Hands"))->With(FName(TEXT("Resource")), Hands);
	StrikeBody->AddChild(Node(UStrikeTask::StaticClass(), TEXT("Swing"))->With(FName(TEXT("Damage")), Damage));
	Strike->SetRoot(StrikeBody);

	UBtNodeDefinition* Attack = Collection(EBtNodeKind::Sequence, TEXT("Attack"));
	Attack->AddChild(Node(UChaseTask::StaticClass(), TEXT("Chase")));
	Attack->AddChild(UBtNodeDefinition::MakeCall(Strike)->Bind(Damage, UBtFloatProvider::Constant(3.0)));
	UBtNodeDefinition* Radio = Collection(EBtNodeKind::Resource, TEXT("Radio"))->With(FName(TEXT("Resource")), Hands);
	Radio->AddChild(Node(URadioReportTask::StaticClass(), TEXT("Report")));
	UBtNodeDefinition* Fight = Collection(EBtNodeKind::MainWithCompanions, TEXT("Fight"))->Guard(UIntruderNearGuard::StaticClass());
	Fight->AddChild(Attack);
	Fight->AddChild(Radio);

	// At GoToAlarm's speed of 4 units a second, six seconds cover 24 units. That is less than the
	// earshot radius of 40, so a guard at the edge of earshot runs out of time before arriving.
	UBtNodeDefinition* InTime = Collection(EBtNodeKind::Timeout, TEXT("InTime"))->With(FName(TEXT("Duration")), Seconds(6.0));
	InTime->AddChild(Node(UGoToAlarmTask::StaticClass(), TEXT("GoToAlarm")));
	UBtNodeDefinition* Investigate = Collection(EBtNodeKind::Sequence, TEXT("Investigate"))->Guard(UAlarmHeardGuard::StaticClass());
	Investigate->AddChild(InTime);
	Investigate->AddChild(Collection(EBtNodeKind::Wait, TEXT("LookAround"))->With(FName(TEXT("Duration")), Seconds(1.0)));
	Investigate->AddChild(UBtNodeDefinition::MakeCall(Strike)->Bind(Damage, UBtFloatProvider::Constant(1.0)));

	// The next waypoint is a choice of the instance's seeded random stream.
	UBtNodeDefinition* NextWaypoint = Collection(EBtNodeKind::Random, TEXT("Next"));
	// The numbers 0 to 2 match the three waypoints of a guard; GetWaypoint clamps to the same
	// range, so a fourth child would only repeat the last one.
	for (int32 Waypoint = 0; Waypoint < 3; ++Waypoint)
	{
		NextWaypoint->AddChild(Node(UWalkToWaypointTask::StaticClass(), TEXT("Walk"))->With(FName(TEXT("Waypoint")), UBtIntProvider::Constant(Waypoint)));
	}
	UBtNodeDefinition* Patrol = Collection(EBtNodeKind::Sequence, TEXT("Patrol"));
	Patrol->AddChild(NextWaypoint);
	Patrol->AddChild(Collection(EBtNodeKind::Wait, TEXT("Pause"))->With(FName(TEXT("Duration")), Seconds(0.5)));

	UBtNodeDefinition* Mind = Collection(EBtNodeKind::Selector, TEXT("Mind"));
	// The order of these children is their priority: a fight comes before an alarm, and an alarm
	// before the patrol. Patrol has no guard, so it is what remains when the other two refuse.
	Mind->AddChild(Fight);
	Mind->AddChild(Investigate);
	Mind->AddChild(Patrol);

	UBtDefinition* Definition = NewObject<UBtDefinition>();
	// Listen is compiled as a global beside the root because alarms must be noted while the guard
	// is patrolling, before Investigate can be entered. Its record is what the guard on
	// Investigate reads.
	Definition->CompileWithGlobals(Mind, {Node(UListenTask::StaticClass(), TEXT("Listen"))});
	return Definition;
}

// Ties the context to a guard by looking its owner up in the game. An owner that is not registered
// gets -1 and therefore notices no intruders. A null context from the base class is passed on with
// its error.
UBtContext* UGuardContextFactory::CreateContext_Implementation(AActor* Owner, FString& Error) const
{
	UBtContext* Context = Super::CreateContext_Implementation(Owner, Error);
	if (Context != nullptr)
	{
		FGuardData Data;
		Data.Guard = FGuardPostGame::Get()->FindGuardIndex(Owner);
		Context->Data = FInstancedStruct::Make(Data);
	}
	return Context;
}

// --- The game ----------------------------------------------------------------------------------

FGuardPostGame::FGuardPostGame(UWorld& InWorld, int32 GuardCount, uint32 Seed) : World(InWorld), Random(Seed)
{
	Current = this;
	const int32 Columns = std::max(1, int32(std::ceil(std::sqrt(double(GuardCount)))));
	// Intruders stay within a post's width of the grounds; guards follow them there at most.
	GuardGrid.Reset(-PostSpacing, Columns * PostSpacing, CellSize);
	IntruderGrid.Reset(-PostSpacing, Columns * PostSpacing, CellSize);
	WaitingByGuard.resize(size_t(GuardCount));
	Spots.reserve(size_t(GuardCount));
	std::uniform_real_distribution<double> Offset(-6.0, 6.0);
	for (int32 Index = 0; Index < GuardCount; ++Index)
	{
		FGuard Guard;
		const FVector Post((Index % Columns) * PostSpacing, (Index / Columns) * PostSpacing, 0.0);
		for (FVector& Waypoint : Guard.Waypoints)
		{
			Waypoint = Post + FVector(Offset(Random), Offset(Random), 0.0);
		}
		// Named after the guard's number, so that a trace filter can pick guards out.
		Guard.Actor = World.SpawnActor<AActor>(FName(*FString::Printf(TEXT("Guard_%d"), Index)));
		FGuardSpot Spot;
		Spot.Root = Guard.Actor->AddComponent<USceneComponent>();
		Guard.Actor->SetActorLocation(Post);
		Spot.Location = Post;
		Guard.Brain = Guard.Actor->AddComponent<UGuardBrain>();
		Guard.Brain->DefinitionFactory = UGuardPostFactory::StaticClass();
		Guard.Brain->ContextFactory = UGuardContextFactory::StaticClass();
		Guard.Brain->bStartAutomatically = true;
		GuardByActor.Add(Guard.Actor, Index);
		GuardGrid.Add(Index, Post);
		Guards.Add(Guard);
		Spots.push_back(Spot);
	}
	const double Size = Columns * PostSpacing;
	std::uniform_real_distribution<double> Inside(0.0, Size);
	for (int32 Index = 0; Index < std::max(2, GuardCount / 10); ++Index)
	{
		const double X = Inside(Random);
		const FVector At(X, Inside(Random), 0.0);
		IntruderGrid.Add(Intruders.Num(), At);
		Intruders.Add(FIntruder{At, FVector::ZeroVector});
	}
}

// Null for a missing context, a foreign owner or a guard whose play has ended. The result points
// into Guards, so it must not be kept across a change to that array.
FGuardPostGame::FGuard* FGuardPostGame::FindGuard(const UBtContext* Context)
{
	const int32 Index = Context != nullptr ? FindGuardIndex(Cast<AActor>(Context->Owner)) : -1;
	return Index != -1 ? &Guards[Index] : nullptr;
}

int32 FGuardPostGame::FindGuardIndex(const AActor* Actor) const
{
	const int32* Index = GuardByActor.Find(Actor);
	return Index != nullptr ? *Index : -1;
}

FVector FGuardPostGame::GetLocation(int32 Guard) const
{
	const FGuardSpot& Found = Spots[size_t(Guard)];
	return Found.Root != nullptr ? Found.Location : FVector::ZeroVector;
}

int32 FGuardPostGame::FindIntruderNear(int32 Guard, double Radius) const
{
	if (Guard < 0 || !IsPlaying(Guard))
	{
		return -1;
	}
	const FVector Location = Spots[size_t(Guard)].Location;
	int32 Nearest = -1;
	double NearestDistance = Radius;
	// The nearest within Radius; of equally near ones the last, as a scan in index order would find.
	IntruderGrid.ForEachNear(Location, Radius, [&](int32 Index) {
		const double Distance = FVector::Dist(Location, Intruders[Index].Position);
		if (Distance < NearestDistance || (Distance == NearestDistance && Index > Nearest))
		{
			Nearest = Index;
			NearestDistance = Distance;
		}
	});
	return Nearest;
}

FVector FGuardPostGame::GetWaypoint(int32 Guard, int32 Waypoint) const
{
	return Guards[Guard].Waypoints[std::clamp(Waypoint, 0, 2)];
}

double FGuardPostGame::Now() const
{
	return World.GetTimeSeconds();
}

void FGuardPostGame::Move(UBtInstance& Instance, const FBtActivationToken& Token, int32 Guard, EGoal Goal, FVector Target, double Speed)
{
	FRequest Request;
	Request.Instance = &Instance;
	Request.Token = Token;
	Request.Guard = Guard;
	Request.Goal = Goal;
	Request.Target = Target;
	Request.Speed = Speed;
	AddRequest(Request);
}

void FGuardPostGame::Strike(UBtInstance& Instance, const FBtActivationToken& Token, int32 Guard, double Damage)
{
	FRequest Request;
	Request.Instance = &Instance;
	Request.Token = Token;
	Request.Guard = Guard;
	Request.FramesLeft = 3;
	Request.Damage = Damage;
	Request.bStrike = true;
	AddRequest(Request);
}

void FGuardPostGame::CompleteLater(UBtInstance& Instance, const FBtActivationToken& Token, int32 Frames)
{
	FRequest Request;
	Request.Instance = &Instance;
	Request.Token = Token;
	Request.Guard = GuardOf(Instance.GetContext());
	Request.FramesLeft = Frames;
	Request.bComplete = true;
	AddRequest(Request);
}

void FGuardPostGame::AcknowledgeLater(UBtInstance& Instance, const FBtActivationToken& Token, int32 Frames)
{
	FRequest Request;
	Request.Instance = &Instance;
	Request.Token = Token;
	Request.FramesLeft = Frames;
	Request.bAcknowledge = true;
	AddRequest(Request);
}

void FGuardPostGame::AddRequest(FRequest Request)
{
	Request.Id = NextRequestId++;
	if (!Request.bAcknowledge)
	{
		// One waiting request per activation: a second one of the same activation takes its place.
		std::vector<FWaiting>& Waiting = WaitingByGuard[size_t(Request.Guard)];
		const auto Same = std::find_if(Waiting.begin(), Waiting.end(), [&](const FWaiting& Entry) { return Entry.Token == Request.Token; });
		if (Same != Waiting.end())
		{
			Same->Id = Request.Id;
		}
		else
		{
			Waiting.push_back(FWaiting{Request.Token, Request.Id});
		}
	}
	Requests.push_back(Request);
}

FGuardPostGame::FRequest* FGuardPostGame::FindRequest(int64 Id)
{
	return const_cast<FRequest*>(std::as_const(*this).FindRequest(Id));
}

const FGuardPostGame::FRequest* FGuardPostGame::FindRequest(int64 Id) const
{
	const auto Found = std::lower_bound(Requests.begin(), Requests.end(), Id, [](const FRequest& Request, int64 Wanted) { return Request.Id < Wanted; });
	return Found != Requests.end() && Found->Id == Id ? &*Found : nullptr;
}

void FGuardPostGame::Retire(FRequest& Request)
{
	Request.bGone = true;
	++GoneRequests;
	if (!Request.bAcknowledge)
	{
		std::vector<FWaiting>& Waiting = WaitingByGuard[size_t(Request.Guard)];
		const auto Entry = std::find_if(Waiting.begin(), Waiting.end(), [&](const FWaiting& Listed) { return Listed.Id == Request.Id; });
		if (Entry != Waiting.end())
		{
			// The order of a guard's list carries no meaning: the last entry takes the freed place.
			*Entry = Waiting.back();
			Waiting.pop_back();
		}
	}
}

void FGuardPostGame::Forget(int32 Guard, const FBtActivationToken& Token)
{
	if (Guard < 0)
	{
		return;
	}
	std::vector<FWaiting>& Waiting = WaitingByGuard[size_t(Guard)];
	const auto Entry = std::find_if(Waiting.begin(), Waiting.end(), [&](const FWaiting& Listed) { return Listed.Token == Token; });
	if (Entry == Waiting.end())
	{
		return;
	}
	FRequest* Request = FindRequest(Entry->Id);
	*Entry = Waiting.back();
	Waiting.pop_back();
	if (Request != nullptr && !Request->bGone)
	{
		Request->bGone = true;
		++GoneRequests;
	}
}

void FGuardPostGame::MoveGuard(int32 Guard, const FVector& To)
{
	FGuardSpot& Moving = Spots[size_t(Guard)];
	GuardGrid.Move(Guard, Moving.Location, To);
	Moving.Location = To;
	// The actor's location is its root's: set there directly, without a visit to the actor.
	Moving.Root->SetWorldLocation(To);
}

void FGuardPostGame::PlaceIntruder(int32 Intruder, const FVector& To)
{
	IntruderGrid.Move(Intruder, Intruders[Intruder].Position, To);
	Intruders[Intruder].Position = To;
}

void FGuardPostGame::RaiseAlarm(int32 Guard)
{
	++AlarmsRaised;
	if (FirstAlarmGuard == -1)
	{
		FirstAlarmGuard = Guard;
	}
	const FVector Where = GetLocation(Guard);
	if (!AlarmEvent.Tag.IsValid())
	{
		// The tag is registered as the first alarm goes out, as it always was.
		AlarmEvent.Tag = AlarmTag();
		AlarmEvent.Payload = FInstancedStruct::Make(FAlarm{});
	}
	AlarmEvent.Payload.GetMutablePtr<FAlarm>()->Point = Where;
	Hearers.clear();
	GuardGrid.ForEachNear(Where, EarshotRadius, [&](int32 Other) {
		if (Other != Guard && FVector::Dist(GetLocation(Other), Where) <= EarshotRadius)
		{
			Hearers.push_back(Other);
		}
	});
	// In guard order, as the alarm always went out.
	std::sort(Hearers.begin(), Hearers.end());
	for (const int32 Other : Hearers)
	{
		if (UBtInstance* Instance = Guards[Other].Brain->GetInstance())
		{
			Instance->SendEvent(AlarmEvent);
		}
	}
}

void FGuardPostGame::EndPlay(int32 Guard)
{
	FGuard& Ended = Guards[Guard];
	FGuardSpot& Spot = Spots[size_t(Guard)];
	Ended.DecisionsBeforeEndPlay = Ended.Brain->Decisions;
	GuardGrid.Remove(Guard, Spot.Location);
	Spot.Root = nullptr;
	GuardByActor.Remove(Ended.Actor);
	Ended.Actor->Destroy();
	Ended.Actor = nullptr;
	Ended.Brain = nullptr;
}

bool FGuardPostGame::StartReport(int32 Guard)
{
	FGuard& Reporting = Guards[Guard];
	// A report accepted at second 10 blocks further ones until second 15, when the next is
	// accepted.
	if (Now() < Reporting.NextReport)
	{
		return false;
	}
	Reporting.NextReport = Now() + 5.0;
	return true;
}

bool FGuardPostGame::IsReporting(int32 Guard) const
{
	for (const FWaiting& Waiting : WaitingByGuard[size_t(Guard)])
	{
		const FRequest* Request = FindRequest(Waiting.Id);
		if (Request != nullptr && Request->bComplete && !Request->bGone && Request->FramesLeft > 1)
		{
			return true;
		}
	}
	return false;
}

int32 FGuardPostGame::FindStrikingGuard(int32 Skip, int32 Except) const
{
	for (const FRequest& Request : Requests)
	{
		if (Request.bStrike && !Request.bGone && Request.Guard >= Skip && Request.Guard != Except && IsPlaying(Request.Guard))
		{
			return Request.Guard;
		}
	}
	return -1;
}

void FGuardPostGame::Tick(float DeltaTime)
{
	MoveIntruders(DeltaTime);
	// Answers can make trees queue or forget requests only at their next tick, so the list is stable here.
	for (FRequest& Request : Requests)
	{
		if (!Request.bGone && Progress(Request, DeltaTime))
		{
			Retire(Request);
		}
	}
	// Dropped in batches: most frames answer only a few requests, and the list keeps its order either way.
	if (GoneRequests * 4 > Requests.size())
	{
		std::erase_if(Requests, [](const FRequest& Request) { return Request.bGone; });
		GoneRequests = 0;
	}
}

bool FGuardPostGame::Answer(const FRequest& Request, EBtResult Result)
{
	UBtInstance* Instance = Request.Instance.Get();
	if (Instance != nullptr)
	{
		Instance->Complete(Request.Token, Result);
	}
	return true;
}

bool FGuardPostGame::Progress(FRequest& Request, double DeltaTime)
{
	// A request lives only while its task is active or awaits its acknowledgement, and an instance
	// that owns such work is never released: the instance is looked up (a memory access that
	// dominates the game's frame with tens of thousands of guards) only when the answer goes out.
	if (Request.bAcknowledge || Request.bComplete)
	{
		if (--Request.FramesLeft > 0)
		{
			return false;
		}
		if (!Request.bAcknowledge)
		{
			return Answer(Request, EBtResult::Success);
		}
		if (UBtInstance* Instance = Request.Instance.Get())
		{
			Instance->AcknowledgeCancellation(Request.Token);
		}
		return true;
	}
	if (!IsPlaying(Request.Guard))
	{
		return false;
	}
	if (Request.bStrike)
	{
		if (--Request.FramesLeft > 0)
		{
			return false;
		}
		if (!Request.Instance.IsValid())
		{
			return true;
		}
		const int32 Target = FindIntruderNear(Request.Guard, StrikeReach + 1.0);
		if (Target != -1)
		{
			// Knocked back, turned away, and worn down: the third blow drives the intruder out of the grounds.
			++StrikesLanded;
			DamageDealt += Request.Damage;
			FIntruder& Intruder = Intruders[Target];
			FVector Away = Intruder.Position - GetLocation(Request.Guard);
			Away = Away.SizeSquared() > 0.0 ? Away / Away.Size() : FVector(1.0, 0.0, 0.0);
			Intruder.Heading = Away;
			PlaceIntruder(Target, Intruder.Position + Away * 6.0);
			if (++Intruder.Hits >= 3)
			{
				const FVector Edge = RandomEdgePoint();
				PlaceIntruder(Target, Edge);
				Intruder = FIntruder{Edge, FVector::ZeroVector};
			}
		}
		return Answer(Request, Target != -1 ? EBtResult::Success : EBtResult::Failure);
	}
	FVector Goal = Request.Target;
	double Arrival = 0.5;
	bool bChasing = false;
	if (Request.Goal == EGoal::Intruder)
	{
		const int32 Target = FindIntruderNear(Request.Guard, ChaseGiveUpRadius);
		if (Target == -1)
		{
			return Answer(Request, EBtResult::Failure);
		}
		bChasing = true;
		Goal = Intruders[Target].Position;
		Arrival = StrikeReach * 0.8;
	}
	const FVector Location = GetLocation(Request.Guard);
	const FVector ToGoal = Goal - Location;
	const double Distance = ToGoal.Size();
	const double Step = Request.Speed * DeltaTime;
	MoveGuard(Request.Guard, Distance <= Step ? Goal : Location + ToGoal * (Step / Distance));
	if (Distance - Step <= Arrival)
	{
		// Caught while the radio report still holds the guard's hands: the strike's claim will fail.
		if (bChasing && IsReporting(Request.Guard))
		{
			++StrikesRefusedForHands;
		}
		return Answer(Request, EBtResult::Success);
	}
	return false;
}

void FGuardPostGame::MoveIntruders(double DeltaTime)
{
	const int32 Columns = std::max(1, int32(std::ceil(std::sqrt(double(Guards.Num())))));
	const double Size = Columns * PostSpacing;
	std::uniform_real_distribution<double> Turn(-0.6, 0.6);
	for (int32 Index = 0; Index < Intruders.Num(); ++Index)
	{
		FIntruder& Intruder = Intruders[Index];
		const double Angle = std::atan2(Intruder.Heading.Y, Intruder.Heading.X) + Turn(Random);
		Intruder.Heading = FVector(std::cos(Angle), std::sin(Angle), 0.0);
		FVector To = Intruder.Position + Intruder.Heading * (IntruderSpeed * DeltaTime);
		To.X = std::clamp(To.X, -PostSpacing, Size);
		To.Y = std::clamp(To.Y, -PostSpacing, Size);
		PlaceIntruder(Index, To);
	}
}

// Picks one of four sides and a place along it. The sides lie on the limits that MoveIntruders
// clamps to, so a new intruder starts within bounds and is not shifted at its first move.
FVector FGuardPostGame::RandomEdgePoint()
{
	const int32 Columns = std::max(1, int32(std::ceil(std::sqrt(double(Guards.Num())))));
	const double Size = Columns * PostSpacing;
	std::uniform_real_distribution<double> Along(0.0, Size);
	std::uniform_int_distribution<int32> Side(0, 3);
	const double T = Along(Random);
	switch (Side(Random))
	{
		case 0: return FVector(T, -PostSpacing, 0.0);
		case 1: return FVector(T, Size, 0.0);
		case 2: return FVector(-PostSpacing, T, 0.0);
		default: return FVector(Size, T, 0.0);
	}
}
