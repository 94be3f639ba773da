// The invariant families of the soak.

#include "SoakCheckers.h"

#include "BtInstance.h"

#include <algorithm>
#include <cmath>

namespace
{
	std::string Describe(const FBtActivationToken& Token)
	{
		return "occurrence " + std::to_string(Token.Occurrence) + " activation " + std::to_string(Token.Activation);
	}

	const char* StateName(EBtInstanceState State)
	{
		switch (State)
		{
		case EBtInstanceState::Uninitialized: return "Uninitialized";
		case EBtInstanceState::Stopped: return "Stopped";
		case EBtInstanceState::Running: return "Running";
		case EBtInstanceState::Stopping: return "Stopping";
		case EBtInstanceState::Faulted: return "Faulted";
		}
		return "?";
	}

	bool IsActivationCallback(ESoakCallback Kind)
	{
		// Admission checks run before the activation they admit exists.
		return Kind != ESoakCallback::CanEnter && Kind != ESoakCallback::Guard && Kind != ESoakCallback::Enter;
	}

	/** One callback per activation lifecycle: entry, work while running, one cancellation, one exit after any acknowledgement it needs. */
	class FActivationChecker final : public ISoakChecker
	{
	public:
		void OnCallback(const FSoakModel& Model, const FSoakCallbackEvent& Event, ISoakReporter& Out) override
		{
			const auto Found = Model.Activations.find(SoakKeyOf(Event.Token));
			const FSoakActivation* Activation = Found != Model.Activations.end() ? &Found->second : nullptr;
			const std::string What = std::string(SoakCallbackName(Event.Kind)) + " on " + Describe(Event.Token);
			if (Event.Kind == ESoakCallback::Enter)
			{
				if (Activation != nullptr && Activation->bEntered)
				{
					Out.Report("activations", What + ": entered twice");
				}
				return;
			}
			if (!IsActivationCallback(Event.Kind))
			{
				return;
			}
			if (Activation == nullptr || !Activation->bEntered)
			{
				Out.Report("activations", What + ": no such activation was entered, or it ended long ago");
				return;
			}
			if (Activation->Exits > 0)
			{
				Out.Report("activations", What + ": after its Exit");
				return;
			}
			if (Event.Kind == ESoakCallback::Cancel && Activation->bCancelDelivered)
			{
				Out.Report("activations", What + ": cancelled twice");
			}
			if (IsWorkCallback(Event.Kind) && (Activation->bCancelDelivered || Activation->bTerminalReturned))
			{
				Out.Report("activations", What + ": work after the activation finished or was cancelled");
			}
			if (Event.Kind == ESoakCallback::Exit && Activation->bNeedsAcknowledgement && !Activation->bAcknowledgementAccepted)
			{
				Out.Report("activations", What + ": exits without an accepted acknowledgement");
			}
		}

		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			if (Instance == nullptr || !Instance->IsInitialized())
			{
				return;
			}
			const bool bActiveWork = Instance->HasActiveWork();
			const double Timeout = Instance->CancellationTimeout;
			const bool bMayWait = std::isfinite(Timeout) && Timeout > 0.0;
			const bool bPumped = Event.Action == FSoakStepEvent::EAction::Tick || Event.Action == FSoakStepEvent::EAction::Stop;
			for (auto& [Key, Activation] : Model.Activations)
			{
				if (!Activation.bEntered || Activation.Exits > 0 || Activation.bLost || Activation.bReleaseReported)
				{
					continue;
				}
				const std::string What = "occurrence " + std::to_string(std::get<4>(Key)) + " activation " + std::to_string(std::get<5>(Key));
				if (!bActiveWork)
				{
					Out.Report("activations", What + ": released without its Exit");
					Activation.bReleaseReported = true;
					continue;
				}
				if (Activation.bAcknowledgementAccepted && Activation.AcknowledgedAtBatch < Model.BatchesTaken)
				{
					Out.Report("activations", What + ": its accepted acknowledgement was not applied by the next tick");
					Activation.bReleaseReported = true;
					continue;
				}
				// Still waiting for an acknowledgement once the time-out passed: the instance faults.
				const bool bWaiting = Activation.bNeedsAcknowledgement;
				const bool bTimedOut = !bMayWait || Instance->GetGameTime() - Activation.CancelGameTime > Timeout * (1.0 + 1e-9) + 1e-9;
				if (bPumped && bWaiting && bTimedOut && Instance->GetState() != EBtInstanceState::Faulted)
				{
					Out.Report("activations", What + ": waits for its acknowledgement past the time-out without a fault");
					Activation.bReleaseReported = true;
				}
			}
		}
	};

	/** Accepted answers are current, fit the activation, and never two at a time. */
	class FAnswerChecker final : public ISoakChecker
	{
	public:
		void OnAnswer(const FSoakModel& Model, const FSoakAnswerEvent& Event, ISoakReporter& Out) override
		{
			if (!Event.bAccepted)
			{
				return;
			}
			const std::string What = std::string(Event.bAcknowledge ? "acknowledgement" : "completion") + " for " + Describe(Event.Token);
			if (Event.Token.Instance != Model.InstanceId)
			{
				const bool bFormer = std::find(Model.FormerInstanceIds.begin(), Model.FormerInstanceIds.end(), Event.Token.Instance) != Model.FormerInstanceIds.end();
				Out.Report("answers", What + (bFormer ? ": accepted with a token of an earlier initialization" : ": accepted with a foreign token"));
				return;
			}
			const auto Found = Model.Activations.find(SoakKeyOf(Event.Token));
			if (Found == Model.Activations.end() || !Found->second.bEntered)
			{
				Out.Report("answers", What + ": accepted for an activation that was never entered");
				return;
			}
			const FSoakActivation& Activation = Found->second;
			if (Activation.bLost)
			{
				// Its node object was collected: the instance releases it at the next pump.
				return;
			}
			if (Activation.Exits > 0)
			{
				Out.Report("answers", What + ": accepted after the activation ended");
				return;
			}
			if (Model.IsPending(Activation))
			{
				Out.Report("answers", What + ": accepted while another answer of the activation is pending");
			}
			if (Event.bAcknowledge)
			{
				if (!Activation.bCancelDelivered)
				{
					Out.Report("answers", What + ": accepted before Cancel was delivered");
				}
				if (Activation.bAcknowledgementAccepted)
				{
					Out.Report("answers", What + ": a second acknowledgement accepted");
				}
			}
			else
			{
				if (Event.Result == EBtResult::Running)
				{
					Out.Report("answers", What + ": accepted with result Running");
				}
				if (Activation.bCancelDelivered)
				{
					Out.Report("answers", What + ": accepted after Cancel");
				}
			}
		}
	};

	/** Work needs a running instance inside Tick and fits the tick's budget; nothing runs on a stopped instance. */
	class FWorkChecker final : public ISoakChecker
	{
	public:
		void OnCallback(const FSoakModel& Model, const FSoakCallbackEvent& Event, ISoakReporter& Out) override
		{
			const std::string What = std::string(SoakCallbackName(Event.Kind)) + " on " + Describe(Event.Token);
			if (Event.State == EBtInstanceState::Stopped || Event.State == EBtInstanceState::Uninitialized)
			{
				Out.Report("work", What + ": while the instance is " + StateName(Event.State));
				return;
			}
			if (!IsWorkCallback(Event.Kind))
			{
				return;
			}
			if (Event.State != EBtInstanceState::Running || !Event.bInTick)
			{
				Out.Report("work", What + ": work " + (Event.bInTick ? "while the instance is " + std::string(StateName(Event.State)) : std::string("outside Tick")));
			}
			if (SpendsOwnWork(Event.Kind) && Model.TickSpending + 1 > Model.TickBudget && Model.TickSpending == Model.TickBudget)
			{
				Out.Report("work", What + ": past the tick's budget of " + std::to_string(Model.TickBudget));
			}
		}
	};

	/** Events are taken only while running, never from pure callbacks, and at most 256 per batch. */
	class FEventChecker final : public ISoakChecker
	{
	public:
		void OnEventSent(const FSoakModel& Model, const FSoakSentEvent& Event, ISoakReporter& Out) override
		{
			if (!Event.bAccepted)
			{
				return;
			}
			if (Event.State != EBtInstanceState::Running)
			{
				Out.Report("events", std::string("event accepted while the instance is ") + StateName(Event.State));
			}
			if (Event.bFromPureCallback)
			{
				Out.Report("events", "event accepted from a pure callback");
			}
			if (Model.EventsQueued >= 256)
			{
				Out.Report("events", "more than 256 events accepted between two ticks");
			}
		}
	};

	/** The per-tick trace keeps its bound, and drops records only once full. */
	class FTraceChecker final : public ISoakChecker
	{
	public:
		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			(void)Model;
			(void)Event;
			if (Instance == nullptr)
			{
				return;
			}
			const int32_t Records = Instance->GetNumTraceEvents();
			const int32_t Dropped = Instance->GetDroppedTraceEvents();
			if (Records > 256)
			{
				Out.Report("trace", "trace holds " + std::to_string(Records) + " records");
			}
			if (Dropped < 0 || (Dropped > 0 && Records != 256))
			{
				Out.Report("trace", "trace dropped " + std::to_string(Dropped) + " records with room left (" + std::to_string(Records) + " held)");
			}
		}
	};

	/** Only the designed state transitions, refusals that change nothing, and the answers to lost owners and collected objects. */
	class FLifecycleChecker final : public ISoakChecker
	{
	public:
		void OnReentrantCall(const FSoakReentrantEvent& Event, ISoakReporter& Out) override
		{
			switch (Event.Call)
			{
			case FSoakReentrantEvent::ECall::Tick:
				if (Event.TickResult != EBtResult::Failure || Event.TickNumberAfter != Event.TickNumberBefore)
				{
					Out.Report("states", "Tick from inside a callback was not refused");
				}
				break;
			case FSoakReentrantEvent::ECall::Start:
			case FSoakReentrantEvent::ECall::Initialize:
				if (Event.bAnswer)
				{
					Out.Report("states", Event.Call == FSoakReentrantEvent::ECall::Start ? "Start from inside a callback succeeded" : "Initialize from inside a callback succeeded");
				}
				break;
			case FSoakReentrantEvent::ECall::Reset:
				if (!Event.bInitializedAfter)
				{
					Out.Report("states", "Reset from inside a callback tore the instance down");
				}
				break;
			}
		}

		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			(void)Model;
			(void)Instance;
			using EState = EBtInstanceState;
			using EAction = FSoakStepEvent::EAction;
			const EState Before = Event.Before;
			const EState After = Event.After;
			auto Refuse = [&](const char* Why) {
				Out.Report("states", std::string(Why) + " (" + StateName(Before) + " -> " + StateName(After) + ")");
			};
			if (After == EState::Uninitialized && Before != EState::Uninitialized && Event.Action != EAction::Reset)
			{
				Refuse("only Reset tears an instance down");
			}
			if (Event.Action == EAction::Reset && Event.bInitializedBefore && !Event.bInitializedAfter && Event.bActiveWorkBefore)
			{
				Refuse("Reset accepted while work was active");
			}
			if (Before == EState::Uninitialized && After != EState::Uninitialized && !(Event.Action == EAction::Initialize && After == EState::Stopped))
			{
				Refuse("only Initialize brings an instance up, to Stopped");
			}
			if (Event.Action == EAction::Initialize && Event.bSucceeded && (Before != EState::Uninitialized || After != EState::Stopped))
			{
				Refuse("a successful Initialize goes from Uninitialized to Stopped");
			}
			if (Before != EState::Running && After == EState::Running && !(Event.Action == EAction::Start && Before == EState::Stopped))
			{
				Refuse("only Start makes an instance run, from Stopped");
			}
			if (Event.Action == EAction::Start && Event.bSucceeded && After != EState::Running)
			{
				Refuse("a successful Start leaves the instance running");
			}
			if (Before == EState::Faulted && After != EState::Faulted && After != EState::Uninitialized)
			{
				Refuse("a faulted instance stays faulted until Reset");
			}
			if (Before == EState::Stopping && After == EState::Stopped && Event.Action != EAction::Tick && Event.Action != EAction::Stop)
			{
				Refuse("a stopping instance is stopped only by Tick or Stop");
			}
			if (Before == EState::Running && (After == EState::Stopping || After == EState::Stopped) && Event.Action != EAction::Tick && Event.Action != EAction::Stop)
			{
				Refuse("a running instance stops only through Tick or Stop");
			}
			if (Event.Action == EAction::Tick)
			{
				const bool bAccepted = Event.TickNumberAfter != Event.TickNumberBefore;
				const bool bShouldAccept = Event.bInitializedBefore && Before != EState::Stopped;
				if (bAccepted != bShouldAccept || (bAccepted && Event.TickNumberAfter != Event.TickNumberBefore + 1))
				{
					Refuse(bShouldAccept ? "Tick was not accepted" : "a refused Tick changed the tick number");
				}
				if (Event.TickResult != EBtResult::Failure && After != EState::Running)
				{
					Refuse("Tick answered other than Failure for an instance that is not running");
				}
			}
			if (Event.bCollectedUsedObject && After != EState::Faulted)
			{
				Refuse("an instance whose object was collected did not fault");
			}
			if (Event.bOwnerGoneBeforeTick && After == EState::Running)
			{
				Refuse("an instance whose owner is gone still runs after a tick");
			}
		}
	};

	/** Once a pool is released and dropped, the collector leaves no object of it behind. */
	class FLeakChecker final : public ISoakChecker
	{
	public:
		void AfterTeardown(int32_t LiveObjectsBefore, int32_t LiveObjectsAfter, ISoakReporter& Out) override
		{
			if (LiveObjectsAfter != LiveObjectsBefore)
			{
				Out.Report("leaks", std::to_string(LiveObjectsAfter - LiveObjectsBefore) + " objects outlived the teardown");
			}
		}
	};
}

std::vector<std::unique_ptr<ISoakChecker>> MakeSoakCheckers()
{
	std::vector<std::unique_ptr<ISoakChecker>> Checkers;
	Checkers.push_back(std::make_unique<FActivationChecker>());
	Checkers.push_back(std::make_unique<FAnswerChecker>());
	Checkers.push_back(std::make_unique<FWorkChecker>());
	Checkers.push_back(std::make_unique<FEventChecker>());
	Checkers.push_back(std::make_unique<FTraceChecker>());
	Checkers.push_back(std::make_unique<FLifecycleChecker>());
	Checkers.push_back(std::make_unique<FLeakChecker>());
	return Checkers;
}
