// A guard post, run for four seconds of game time at 10 decisions per second.
//
//   Brain (Selector)
//     0: Respond (Sequence)   guarded by "threat spotted": preempts the patrol as soon as it holds
//          0: RaiseAlarm      succeeds when the alarm event reaches it
//     1: Patrol (Sequence)
//          0: WalkToWaypoint  finishes asynchronously: a mover completes its activation token later
//          1: LookAround      runs until cancelled; its cancellation needs an acknowledgement
//
// Every tick prints the tick result and the tree's trace: kind, path, result, reason, detail.

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "BtTask.h"
#include "GameplayTagsManager.h"
#include "Launch/EngineLoop.h"

#include <cstdio>

namespace
{
	/** What the game knows about the guard post; lives in the context, never on shared definitions. */
	struct FGuardPostData
	{
		bool bThreatSpotted = false;
	};

	/** A stand-in for an asynchronous game system: answers requests a few ticks later. */
	struct FMover
	{
		struct FRequest
		{
			FBtActivationToken Token;
			int32 TicksLeft = 0;
			bool bAcknowledge = false;
		};
		TArray<FRequest> Requests;
		UBtInstance* Instance = nullptr;

		void Update()
		{
			for (int32 Index = Requests.Num() - 1; Index >= 0; --Index)
			{
				FRequest& Request = Requests[Index];
				if (--Request.TicksLeft > 0)
				{
					continue;
				}
				if (Request.bAcknowledge)
				{
					Instance->AcknowledgeCancellation(Request.Token);
				}
				else
				{
					Instance->Complete(Request.Token, EBtResult::Success);
				}
				Requests.RemoveAt(Index);
			}
		}
	};

	FMover GMover;

	FGameplayTag AlarmTag()
	{
		static const FGameplayTag Tag = UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Guard.Alarm")));
		return Tag;
	}

	class UThreatSpottedGuard : public UBtGuard
	{
		DECLARE_CLASS(UThreatSpottedGuard, UBtGuard, CLASS_None)

	public:
		UThreatSpottedGuard() = default;

		bool CanEnter_Implementation(UBtContext* Context) const override
		{
			const FGuardPostData* Data = Context != nullptr ? Context->Data.GetPtr<FGuardPostData>() : nullptr;
			return Data != nullptr && Data->bThreatSpotted;
		}
	};

	class URaiseAlarmTask : public UBtTask
	{
		DECLARE_CLASS(URaiseAlarmTask, UBtTask, CLASS_None)

	public:
		URaiseAlarmTask() = default;

		EBtResult Enter_Implementation() override
		{
			bHeardAlarm = false;
			FBtEvent Alarm;
			Alarm.Tag = AlarmTag();
			SendEvent(Alarm);
			return EBtResult::Running;
		}

		void OnEvent_Implementation(const FBtEvent& Event) override { bHeardAlarm = bHeardAlarm || Event.Tag == AlarmTag(); }

		EBtResult Tick_Implementation(double) override { return bHeardAlarm ? EBtResult::Success : EBtResult::Running; }

	private:
		bool bHeardAlarm = false;
	};

	class UWalkToWaypointTask : public UBtTask
	{
		DECLARE_CLASS(UWalkToWaypointTask, UBtTask, CLASS_None)

	public:
		UWalkToWaypointTask() = default;

		EBtResult Enter_Implementation() override
		{
			GMover.Requests.Add({GetActivationToken(), 5, false});
			return EBtResult::Running;
		}
	};

	class ULookAroundTask : public UBtTask
	{
		DECLARE_CLASS(ULookAroundTask, UBtTask, CLASS_None)

	public:
		ULookAroundTask() = default;

		bool Cancel_Implementation(EBtExitReason) override
		{
			// The head turn has to finish first; the mover acknowledges two ticks later.
			GMover.Requests.Add({GetActivationToken(), 2, true});
			return false;
		}
	};

	UBtNodeDefinition* DeclareGuardPost()
	{
		UBtNodeDefinition* Respond = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Respond")))
										 ->Guard(UThreatSpottedGuard::StaticClass());
		Respond->AddChild(UBtNodeDefinition::MakeNode(URaiseAlarmTask::StaticClass(), FName(TEXT("RaiseAlarm"))));

		UBtNodeDefinition* Patrol = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Patrol")));
		Patrol->AddChild(UBtNodeDefinition::MakeNode(UWalkToWaypointTask::StaticClass(), FName(TEXT("WalkToWaypoint"))));
		Patrol->AddChild(UBtNodeDefinition::MakeNode(ULookAroundTask::StaticClass(), FName(TEXT("LookAround"))));

		UBtNodeDefinition* Brain = UBtNodeDefinition::MakeCollection(EBtNodeKind::Selector, FName(TEXT("Brain")));
		Brain->AddChild(Respond);
		Brain->AddChild(Patrol);
		return Brain;
	}

	void PrintTrace(const UBtInstance& Instance)
	{
		const UBtDefinition* Definition = Instance.GetDefinition();
		for (const FBtTraceEvent& Event : Instance.GetTraceEvents())
		{
			const FString Path = Event.Token.Occurrence >= 0 ? Definition->GetOccurrencePath(Event.Token.Occurrence) : FString(TEXT("-"));
			std::printf("    %-16s %-34s %-8s %-10s %s\n",
				UEnum::GetValueName(Event.Kind).ToUTF8().c_str(),
				Path.ToUTF8().c_str(),
				UEnum::GetValueName(Event.Result).ToUTF8().c_str(),
				UEnum::GetValueName(Event.Reason).ToUTF8().c_str(),
				Event.Detail.ToUTF8().c_str());
		}
	}
}

int main()
{
	FEngineLoop::Startup();
	int ExitCode = 0;
	{
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		if (!Definition->Compile(DeclareGuardPost()))
		{
			std::printf("compile failed: %s\n", Definition->GetLastError().ToUTF8().c_str());
			ExitCode = 1;
		}
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
		Context->Data = FInstancedStruct::Make(FGuardPostData{});
		TStrongObjectPtr<UBtInstance> Instance(NewObject<UBtInstance>());
		Instance->RandomSeed = 7;
		GMover.Instance = Instance.Get();

		if (ExitCode == 0 && !(Instance->Initialize(Definition.Get(), Context.Get()) && Instance->Start()))
		{
			std::printf("start failed: %s\n", Instance->GetLastError().ToUTF8().c_str());
			ExitCode = 1;
		}

		constexpr double DeltaTime = 0.1;
		for (int32 Tick = 1; ExitCode == 0 && Tick <= 40; ++Tick)
		{
			if (Tick == 12)
			{
				Context->Data.GetMutablePtr<FGuardPostData>()->bThreatSpotted = true;
				std::printf("-- the guard spots a threat\n");
			}
			if (Tick == 25)
			{
				Context->Data.GetMutablePtr<FGuardPostData>()->bThreatSpotted = false;
				std::printf("-- the threat is gone\n");
			}
			const EBtResult Result = Instance->Tick(DeltaTime);
			std::printf("tick %2d  t=%.1fs  %s\n", Tick, Instance->GetGameTime(), UEnum::GetValueName(Result).ToUTF8().c_str());
			PrintTrace(*Instance);
			GMover.Update();
		}

		Instance->Stop();
		while (Instance->HasActiveWork())
		{
			Instance->Tick(DeltaTime);
			GMover.Update();
		}
		std::printf("stopped: %s\n", UEnum::GetValueName(Instance->GetState()).ToUTF8().c_str());
		GMover.Instance = nullptr;
	}
	FEngineLoop::Shutdown();
	return ExitCode;
}
