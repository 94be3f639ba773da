// The invariant families of the soak.

#include "SoakCheckers.h"

#include "BtInstance.h"
#include "Debug/BtDebugSnapshot.h"
#include "BtSnapshotSamples.h"
#include "SoakTrees.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace
{
	// Names a token in reports by occurrence and activation. The instance id is left out, so a
	// check about the wrong instance has to say so in its own words, as FAnswerChecker does.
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

	// Tells which callbacks need an activation that was already entered. Enter is excluded as
	// well, because it is the callback that makes the activation entered.
	bool IsActivationCallback(ESoakCallback Kind)
	{
		// Admission checks run before the activation they admit exists.
		return Kind != ESoakCallback::CanEnter && Kind != ESoakCallback::Guard && Kind != ESoakCallback::Enter;
	}

	/** One callback per activation lifecycle: entry, work while running, one cancellation, one exit after any acknowledgement it needs. */
	class FActivationChecker final : public ISoakChecker
	{
	public:
		// Reads the model as it stood before this callback. An Enter that finds bEntered set is a
		// second Enter, and an Exit that finds Exits above zero is a second Exit. If the callback
		// were recorded in the model first, a correct Enter or Exit would be reported too.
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
			// An Enter record must exist by now. The checks below dereference Activation, so this
			// return also guards them against null.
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
			// Work is over as soon as the activation returned a final result or received Cancel,
			// even though its Exit may still be to come.
			if (IsWorkCallback(Event.Kind) && (Activation->bCancelDelivered || Activation->bTerminalReturned))
			{
				Out.Report("activations", What + ": work after the activation finished or was cancelled");
			}
			if (Event.Kind == ESoakCallback::Exit && Activation->bNeedsAcknowledgement && !Activation->bAcknowledgementAccepted)
			{
				Out.Report("activations", What + ": exits without an accepted acknowledgement");
			}
		}

		// Looks for entered activations that should have ended by the close of this step: the
		// instance holds no work any more, an accepted acknowledgement went unused, or the wait
		// for one lasted too long.
		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			if (Instance == nullptr || !Instance->IsInitialized())
			{
				return;
			}
			const bool bActiveWork = Instance->HasActiveWork();
			const double Timeout = Instance->CancellationTimeout;
			// A time-out that is zero, negative, infinite or not a number allows no waiting at
			// all: bTimedOut below is then true at once, and a waiting activation must have led to
			// a fault by the end of the pump.
			const bool bMayWait = std::isfinite(Timeout) && Timeout > 0.0;
			// The time-out is judged after Tick and Stop alone; game time that has passed does not
			// count against the instance after other actions.
			const bool bPumped = Event.Action == FSoakStepEvent::EAction::Tick || Event.Action == FSoakStepEvent::EAction::Stop;
			for (auto& [Key, Activation] : Model.Activations)
			{
				// Activations that exited or were lost have nothing left to prove.
				// bReleaseReported is set with each report below, so a stuck activation is
				// reported once and not again after each later step.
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
				// The batch number tells whether a tick has taken answers since the
				// acknowledgement. One accepted at batch 7 may stay open while BatchesTaken is 7;
				// once it is 8, the activation should have exited.
				if (Activation.bAcknowledgementAccepted && Activation.AcknowledgedAtBatch < Model.BatchesTaken)
				{
					Out.Report("activations", What + ": its accepted acknowledgement was not applied by the next tick");
					Activation.bReleaseReported = true;
					continue;
				}
				// Still waiting for an acknowledgement once the time-out passed: the instance faults.
				const bool bWaiting = Activation.bNeedsAcknowledgement;
				// The small margins absorb rounding in the subtraction of game times. With a
				// time-out of 2.0, the wait counts as too long above about 2.000000003, so an
				// instance that faults right at the limit and one that faults a tick later both
				// pass.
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
		// Judges accepted answers alone; a refusal is not questioned here. The model must not yet
		// contain this answer, or the answer would count as its own pending predecessor and as its
		// own first acknowledgement.
		void OnAnswer(const FSoakModel& Model, const FSoakAnswerEvent& Event, ISoakReporter& Out) override
		{
			if (!Event.bAccepted)
			{
				return;
			}
			const std::string What = std::string(Event.bAcknowledge ? "acknowledgement" : "completion") + " for " + Describe(Event.Token);
			if (Event.Token.Instance != Model.InstanceId)
			{
				// The model keeps the ids of earlier initializations, so a stale token of the same
				// object is worded differently from one that belongs to another instance. Both are
				// errors.
				const bool bFormer = std::find(Model.FormerInstanceIds.begin(), Model.FormerInstanceIds.end(), Event.Token.Instance) != Model.FormerInstanceIds.end();
				Out.Report("answers", What + (bFormer ? ": accepted with a token of an earlier initialization" : ": accepted with a foreign token"));
				return;
			}
			const size_t Occurrence = static_cast<size_t>(Event.Token.Occurrence);
			// The instance id was checked above for occurrences of both sorts; one marked as not
			// observed skips the activation checks. A negative occurrence becomes a huge size_t,
			// fails the range test and is therefore not skipped.
			if (Occurrence < Model.Observed.size() && !Model.Observed[Occurrence])
			{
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
			// There is no return after this report, so an answer that is both a duplicate and of
			// the wrong sort is reported for both reasons.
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
				// A completion has to carry a final result, Success or Failure. Acknowledgements
				// take the other branch, where the result is not looked at.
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
			// On a stopped or uninitialized instance no callback of either sort is allowed, not
			// even Exit. Stopping and Faulted pass here, since work in those states is caught by
			// the check further down.
			if (Event.State == EBtInstanceState::Stopped || Event.State == EBtInstanceState::Uninitialized)
			{
				Out.Report("work", What + ": while the instance is " + StateName(Event.State));
				return;
			}
			if (!IsWorkCallback(Event.Kind))
			{
				return;
			}
			// Two conditions for work: state Running and a Tick in progress. When both fail, the
			// report names the missing Tick.
			if (Event.State != EBtInstanceState::Running || !Event.bInTick)
			{
				Out.Report("work", What + ": work " + (Event.bInTick ? "while the instance is " + std::string(StateName(Event.State)) : std::string("outside Tick")));
			}
			// TickSpending does not include this callback yet. With a budget of 100, a callback
			// that finds 99 spent is the hundredth and passes, and one that finds 100 is reported.
			// Once spending is past the budget the equality no longer holds, so an overrun gives
			// one report instead of one per callback.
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
			// EventsQueued is the count before this event: at 255 the event is the 256th and fits,
			// at 256 it would be the 257th and is reported.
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
			// Dropping is legal when the trace is exactly full: 256 held with 3 dropped passes,
			// 255 held with 1 dropped is reported. A negative drop count is reported whatever the
			// trace holds.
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
		// Calls made from inside a callback must be refused without effect. A refused Tick shows
		// in two ways, the answer Failure and an unchanged tick number; Reset is judged by whether
		// the instance is still initialized afterwards.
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

		// Compares the state before and after one step against the allowed transitions. The rules
		// are independent tests, not a chain, so one bad step can break several: Uninitialized to
		// Running through Start is reported as an instance not brought up by Initialize and as one
		// not started from Stopped.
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
			// An accepted Reset is recognised by its effect, initialized before and not after, and
			// is allowed only when no work was active beforehand.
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
			// Uninitialized is let through here because the first rule already limits the way
			// there to Reset.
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
				// Acceptance is read from the tick number, not from the result, because an
				// accepted tick may answer Failure too. The number must grow by exactly one: 41 to
				// 42 passes, 41 to 43 does not.
				const bool bAccepted = Event.TickNumberAfter != Event.TickNumberBefore;
				// Faulted and Stopping instances also accept ticks; a Stopped or uninitialized one
				// must refuse and leave the number alone.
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

	const char* PhaseName(EBtPhase Phase)
	{
		switch (Phase)
		{
		case EBtPhase::Inactive: return "Inactive";
		case EBtPhase::Running: return "Running";
		case EBtPhase::Stopping: return "Stopping";
		case EBtPhase::Complete: return "Complete";
		}
		return "?";
	}

	const char* ResultText(EBtResult Result)
	{
		return Result == EBtResult::Running ? "Running" : Result == EBtResult::Success ? "Success" : "Failure";
	}

	// Seventeen significant digits tell any two different doubles apart, which matters when a time
	// misses its deadline by the last bit; std::to_string would show six decimals. The longest
	// such text is 24 characters, so the buffer is large enough.
	std::string Number(double Value)
	{
		char Text[40];
		std::snprintf(Text, sizeof(Text), "%.17g", Value);
		return Text;
	}

	/** Children live inside their parent's activation; a throttled evaluation gives no work below it. */
	class FStructureChecker final : public ISoakChecker
	{
	public:
		void OnCallback(const FSoakModel& Model, const FSoakCallbackEvent& Event, ISoakReporter& Out) override
		{
			if (Event.Kind == ESoakCallback::CanEnter || Event.Kind == ESoakCallback::Guard)
			{
				return;
			}
			const std::string What = std::string(SoakCallbackName(Event.Kind)) + " on " + Describe(Event.Token);
			// A negative parent means there is none to check. Stopping is accepted beside Running
			// because children still receive their Cancel and Exit while the parent winds down.
			if (Event.Parent >= 0 && Event.ParentPhase != EBtPhase::Running && Event.ParentPhase != EBtPhase::Stopping)
			{
				Out.Report("structure", What + ": its parent, occurrence " + std::to_string(Event.Parent) + ", is " + PhaseName(Event.ParentPhase));
			}
			if (Event.Kind == ESoakCallback::Exit && Event.bChildActive)
			{
				Out.Report("structure", What + ": exits while a child is still active");
			}
			if (Event.Kind == ESoakCallback::Enter || Event.Kind == ESoakCallback::Tick)
			{
				// Frames holds the evaluations in progress, and a throttled one at any depth
				// forbids Enter and Tick below it. Cancel and Exit are not tested. The break keeps
				// it to one report per callback, however many throttled frames enclose it.
				for (const FSoakFrame& Frame : Model.Frames)
				{
					if (Frame.bThrottled)
					{
						Out.Report("structure", What + ": work inside the evaluation without work of occurrence " + std::to_string(Frame.Occurrence));
						break;
					}
				}
			}
		}
	};

	/** Inputs that cannot be used fail the control at entry. */
	class FInputChecker final : public ISoakChecker
	{
	public:
		// Checked at the end of the callback, when its result is known. Event.Script must be set
		// for Enter, as it is read without a null check.
		void OnCallbackEnd(const FSoakModel& Model, const FSoakCallbackEvent& Event, EBtResult Result, bool bAnswer, ISoakReporter& Out) override
		{
			(void)Model;
			(void)bAnswer;
			if (Event.Kind == ESoakCallback::Enter && Event.Script->bEnterMustFail && Result != EBtResult::Failure)
			{
				Out.Report("inputs", "Enter on " + Describe(Event.Token) + " answered " + ResultText(Result) + " with inputs it cannot use");
			}
		}
	};

	/** The time controls keep their deadlines on the game clock, inclusively. */
	class FTimeChecker final : public ISoakChecker
	{
	public:
		// The cooldown's own answer is compared with one worked out from the model. With the end
		// at 5.0, entry at 4.9 must be refused and entry at 5.0 admitted. An occurrence without a
		// recorded end counts as ending at 0.0, so its first entry is admitted from game time zero
		// on.
		void OnCallback(const FSoakModel& Model, const FSoakCallbackEvent& Event, ISoakReporter& Out) override
		{
			if (Event.Kind != ESoakCallback::CanEnter || Event.Script->Kind != ESoakKind::Cooldown)
			{
				return;
			}
			const auto Found = Model.CooldownEnds.find(Event.Occurrence);
			const double End = Found != Model.CooldownEnds.end() ? Found->second : 0.0;
			const bool bExpected = Event.GameTime >= End;
			if (Event.Args.bOwnAdmission != bExpected)
			{
				Out.Report("time", "cooldown of occurrence " + std::to_string(Event.Occurrence) + (bExpected ? " refused" : " admitted") + " entry at game time " + Number(Event.GameTime)
					+ " with the cooldown ending at " + Number(End));
			}
		}

		// Works out the one result a timed control may give and compares it with the actual one.
		// The activation and its deadline must be in the model before Enter ends, otherwise the
		// check is passed over.
		void OnCallbackEnd(const FSoakModel& Model, const FSoakCallbackEvent& Event, EBtResult Result, bool bAnswer, ISoakReporter& Out) override
		{
			(void)bAnswer;
			const ESoakKind Kind = Event.Script->Kind;
			if (!IsTimedKind(Kind) || (Event.Kind != ESoakCallback::Enter && Event.Kind != ESoakCallback::CheckStatus))
			{
				return;
			}
			const auto Found = Model.Activations.find(SoakKeyOf(Event.Token));
			if (Found == Model.Activations.end())
			{
				return;
			}
			const FSoakActivation& Activation = Found->second;
			const std::string What = std::string(SoakCallbackName(Event.Kind)) + " on " + Describe(Event.Token) + " at game time " + Number(Event.GameTime);
			EBtResult Expected = EBtResult::Running;
			if (Event.Kind == ESoakCallback::Enter)
			{
				// Entry succeeds when the duration could be read and leads to a finite deadline;
				// an infinite or not-a-number deadline must fail at once instead of running
				// forever.
				Expected = Event.Script->bDurationReadable && std::isfinite(Activation.Deadline) ? EBtResult::Running : EBtResult::Failure;
			}
			else if (Kind == ESoakKind::Wait || Kind == ESoakKind::Timeout)
			{
				// Wait and Timeout share the deadline rule but end differently. With a deadline of
				// 3.0, both answer Running at 2.9; at 3.0 Wait gives Success and Timeout gives
				// Failure. Other timed kinds must keep answering Running in their status checks.
				const EBtResult Due = Kind == ESoakKind::Wait ? EBtResult::Success : EBtResult::Failure;
				Expected = Event.GameTime >= Activation.Deadline ? Due : EBtResult::Running;
			}
			if (Result != Expected)
			{
				Out.Report("time", What + " answered " + ResultText(Result) + ", not " + ResultText(Expected) + " (duration " + Number(Event.Script->Duration) + ", deadline "
					+ Number(Activation.Deadline) + ")");
			}
		}

		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			// A Wait or Timeout whose deadline has come finishes in the tick's status checks.
			if (Instance == nullptr || Event.Action != FSoakStepEvent::EAction::Tick || Event.TickNumberAfter == Event.TickNumberBefore || Event.After != EBtInstanceState::Running)
			{
				return;
			}
			const double Now = Instance->GetGameTime();
			for (auto& [Key, Activation] : Model.Activations)
			{
				if (!Activation.bDeadlineLive || Activation.Exits > 0 || Activation.bLost || Activation.bTerminalReturned || Activation.bCancelDelivered || Now < Activation.Deadline)
				{
					continue;
				}
				const int32 Occurrence = std::get<4>(Key);
				// The instance is asked as well as the model: the occurrence may have gone
				// inactive or may already run a newer activation, and then the old deadline no
				// longer concerns it.
				if (Instance->GetPhase(Occurrence) != EBtPhase::Running || Instance->GetActivationToken(Occurrence).Activation != std::get<5>(Key))
				{
					continue;
				}
				// Cleared with the report so that the same overdue activation is not reported
				// again after the next tick.
				Activation.bDeadlineLive = false;
				Out.Report("time", "occurrence " + std::to_string(Occurrence) + " activation " + std::to_string(std::get<5>(Key)) + ": still running at game time " + Number(Now)
					+ ", past its deadline " + Number(Activation.Deadline));
			}
		}
	};

	// Used to make resource names match whatever their case, so "Gun" and "gun" are one claim. The
	// parameter is unsigned char because tolower is undefined for the negative values a plain char
	// may hold.
	std::string Lower(std::string Text)
	{
		std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
		return Text;
	}

	/** A resource is held by one activation from its claim to its exit, and by none once the tree is stopped. */
	class FResourceChecker final : public ISoakChecker
	{
	public:
		// Replays the trace records in order and keeps Model.Claims as the table of who holds
		// what, keyed by the lower-case name. While bClaimsKnown is false the table is still
		// updated, but mismatches with it are not reported, since it may lack claims or releases.
		void OnTrace(FSoakModel& Model, const std::vector<FBtTraceEvent>& Records, bool bDropped, ISoakReporter& Out) override
		{
			for (size_t Index = 0; Index < Records.size(); ++Index)
			{
				const FBtTraceEvent& Record = Records[Index];
				const int32 Occurrence = Record.Token.Occurrence;
				const std::string Detail = Record.Detail.ToUTF8();
				switch (Record.Kind)
				{
				case EBtTraceKind::ResourceClaim:
				{
					const std::string Name = Lower(Detail);
					const auto Held = Model.Claims.find(Name);
					if (Model.bClaimsKnown && Held != Model.Claims.end())
					{
						Out.Report("resources", "occurrence " + std::to_string(Occurrence) + " claimed " + Detail + " while occurrence " + std::to_string(Held->second.Occurrence) + " holds it");
					}
					// The newest claimant replaces the old holder even after a report, so that its
					// own later release matches the table.
					Model.Claims[Name] = FSoakClaim{Occurrence, Record.Token.Activation};
					break;
				}
				case EBtTraceKind::ResourceConflict:
				{
					// The detail is split at the phrase between name and holder, which is 10
					// characters long: "Gun owned by Root/Left" gives the name "gun" and the
					// holder "Root/Left". Without the phrase the whole detail is the name and the
					// holder is empty.
					const size_t Split = Detail.find(" owned by ");
					const std::string Name = Lower(Detail.substr(0, Split));
					const std::string HolderPath = Split == std::string::npos ? std::string() : Detail.substr(Split + 10);
					const auto Held = Model.Claims.find(Name);
					if (!Model.bClaimsKnown)
					{
						break;
					}
					if (Held == Model.Claims.end())
					{
						Out.Report("resources", "occurrence " + std::to_string(Occurrence) + " was refused " + Detail + ", which no live activation holds");
					}
					else if (static_cast<size_t>(Held->second.Occurrence) < Model.Paths.size() && Model.Paths[static_cast<size_t>(Held->second.Occurrence)] != HolderPath)
					{
						Out.Report("resources", "conflict \"" + Detail + "\" names another holder than " + Model.Paths[static_cast<size_t>(Held->second.Occurrence)]);
					}
					break;
				}
				case EBtTraceKind::ResourceRelease:
				{
					const auto Held = Model.Claims.find(Lower(Detail));
					// Occurrence and activation must both match: an older activation of the same
					// occurrence may not release what a newer one claimed.
					if (Held != Model.Claims.end() && Held->second.Occurrence == Occurrence && Held->second.Activation == Record.Token.Activation)
					{
						Model.Claims.erase(Held);
					}
					else if (Model.bClaimsKnown)
					{
						Out.Report("resources", "occurrence " + std::to_string(Occurrence) + " released " + Detail + ", which it did not hold");
					}
					break;
				}
				case EBtTraceKind::Exit:
				{
					const auto Held = std::find_if(Model.Claims.begin(), Model.Claims.end(), [&](const auto& Entry) {
						return Entry.second.Occurrence == Occurrence && Entry.second.Activation == Record.Token.Activation;
					});
					if (Held == Model.Claims.end())
					{
						break;
					}
					// The release follows the Exit at once, after the fault of a collection the Exit ran; past
					// the trace's bound it may have been dropped.
					size_t Next = Index + 1;
					// Skips the faults that may stand between an Exit and its release. Exit,
					// Fault, ResourceRelease passes; Exit followed by an Enter is reported.
					while (Next < Records.size() && Records[Next].Kind == EBtTraceKind::Fault)
					{
						++Next;
					}
					const bool bReleasedNext = Next < Records.size() && Records[Next].Kind == EBtTraceKind::ResourceRelease && Records[Next].Token == Record.Token;
					// Reaching the end of the records without a release is excused only when
					// records were dropped. The claim is erased with the report so that AfterStep
					// does not report it again; when the release does follow, its own record
					// erases the claim.
					if (!bReleasedNext && !(Next == Records.size() && bDropped))
					{
						Out.Report("resources", "occurrence " + std::to_string(Occurrence) + " activation " + std::to_string(Record.Token.Activation) + " exited still holding " + Held->first);
						Model.Claims.erase(Held);
					}
					break;
				}
				default: break;
				}
			}
			if (bDropped)
			{
				// A dropped record could have been a claim or a release, so the table is not
				// relied on again until AfterStep finds the tree without work.
				Model.bClaimsKnown = false;
			}
		}

		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			(void)Event;
			// An uninitialized instance counts as holding no work. This step's records must have
			// passed through OnTrace by now, or a resource released among them would still look
			// held.
			if (Instance == nullptr || (Instance->IsInitialized() && Instance->HasActiveWork()))
			{
				return;
			}
			if (Model.bClaimsKnown && !Model.Claims.empty())
			{
				Out.Report("resources", Model.Claims.begin()->first + " still held by occurrence " + std::to_string(Model.Claims.begin()->second.Occurrence) + " once the tree holds no work");
			}
			// With no work left nothing can hold a resource, so the empty table is known to be
			// right again, even after dropped records.
			Model.Claims.clear();
			Model.bClaimsKnown = true;
		}
	};

	/**
	 * Debug capture: a snapshot after every accepted tick of a capturing instance, revisions that
	 * never go back, a shape that matches the tree, a packet that decodes back to the same
	 * snapshot, and a default snapshot once the records are dropped.
	 */
	class FCaptureChecker final : public ISoakChecker
	{
	public:
		// Runs the cheap checks on revision and presence after each step and leaves the checks of
		// the contents to the end, where they run once per revision.
		void AfterStep(FSoakModel& Model, const UBtInstance* Instance, const FSoakStepEvent& Event, ISoakReporter& Out) override
		{
			if (Instance == nullptr)
			{
				return;
			}
			if (Model.SnapshotInstance != Instance)
			{
				// Revisions count per instance object.
				Model.SnapshotInstance = Instance;
				Model.SnapshotRevisionSeen = 0;
				Model.SnapshotRevisionChecked = 0;
			}
			const FBtDebugSnapshot& Snapshot = Instance->GetDebugSnapshotView();
			// Taken before the high mark is raised below, because the tick check has to compare
			// the new revision with the old mark.
			const int64_t SeenBefore = Model.SnapshotRevisionSeen;
			const bool bTicked = Event.Action == FSoakStepEvent::EAction::Tick && Event.TickNumberAfter > Event.TickNumberBefore;
			if (Snapshot.Revision != 0 && Snapshot.Revision < SeenBefore)
			{
				Out.Report("capture", "the snapshot revision went back from " + std::to_string(SeenBefore) + " to " + std::to_string(Snapshot.Revision));
			}
			// Revision 0 stands for a dropped snapshot and does not lower the mark. After 8 and
			// then 0, a next revision of 9 is fine, while 3 is reported as going back.
			Model.SnapshotRevisionSeen = std::max<int64_t>(SeenBefore, Snapshot.Revision);
			const bool bDefault = Snapshot.Revision == 0 && Snapshot.Nodes.IsEmpty() && Snapshot.Events.IsEmpty() && !Snapshot.bCapturedValues;
			// Two cases demand an empty default snapshot: an uninitialized instance, and an
			// accepted tick without capture. If capture is off but no tick was accepted, an older
			// snapshot may still be there.
			if (!Instance->IsInitialized() || (bTicked && !Instance->IsDebugCapturing()))
			{
				if (!bDefault)
				{
					Out.Report("capture", std::string(Instance->IsInitialized() ? "a tick without capture" : "an uninitialized instance") + " kept snapshot revision "
						+ std::to_string(Snapshot.Revision) + " with " + std::to_string(Snapshot.Nodes.Num()) + " records");
				}
				return;
			}
			if (bTicked && Instance->IsDebugCapturing())
			{
				if (Snapshot.Revision <= SeenBefore)
				{
					Out.Report("capture", "an accepted tick while capturing took no snapshot (revision " + std::to_string(Snapshot.Revision) + ")");
				}
				// A snapshot taken by this tick has to show the instance as the tick left it, so
				// number, game time and state are compared with the live values.
				if (Snapshot.TickNumber != Instance->GetTickNumber() || !BtSnapshotSamples::SameBits(Snapshot.GameTime, Instance->GetGameTime()) || Snapshot.State != Instance->GetState())
				{
					Out.Report("capture", "the snapshot after tick " + std::to_string(Instance->GetTickNumber()) + " shows tick " + std::to_string(Snapshot.TickNumber)
						+ ", game time " + std::to_string(Snapshot.GameTime) + " (not " + std::to_string(Instance->GetGameTime()) + "), state "
						+ StateName(Snapshot.State) + " (not " + StateName(Instance->GetState()) + ")");
				}
			}
			// Skips a revision that was already examined, so that steps which take no new snapshot
			// do not encode and compare the same one again.
			if (Snapshot.Revision == 0 || Snapshot.Revision == Model.SnapshotRevisionChecked)
			{
				return;
			}
			Model.SnapshotRevisionChecked = Snapshot.Revision;
			CheckShape(Model, *Instance, Snapshot, Out);
			CheckRoundTrip(Snapshot, Out);
		}

		void OnSnapshotPacket(const FSoakModel& Model, const UBtInstance* Instance, const FBtDebugSnapshot& Packet, ISoakReporter& Out) override
		{
			(void)Model;
			if (Instance == nullptr)
			{
				return;
			}
			const FBtDebugSnapshot& Snapshot = Instance->GetDebugSnapshotView();
			// A packet may belong to an earlier revision or another instance than the snapshot now
			// held; only a matching pair can be compared.
			if (Packet.Instance != Snapshot.Instance || Packet.Revision != Snapshot.Revision || Snapshot.Revision == 0)
			{
				return;
			}
			const std::string Difference = BtSnapshotSamples::DescribeDifference(Packet, Snapshot);
			if (!Difference.empty())
			{
				Out.Report("capture", "the streamed packet of revision " + std::to_string(Snapshot.Revision) + " differs from the snapshot in " + Difference);
			}
		}

	private:
		static void CheckShape(const FSoakModel& Model, const UBtInstance& Instance, const FBtDebugSnapshot& Snapshot, ISoakReporter& Out)
		{
			const int32 Total = Instance.GetNodeCount();
			const std::string What = "snapshot revision " + std::to_string(Snapshot.Revision);
			// Records are made from the definition: once it was collected under the instance, there may be none.
			const bool bRecordsExpected = Instance.GetDefinition() != nullptr || !Snapshot.Nodes.IsEmpty();
			// At most 512 nodes are recorded and the rest are counted as dropped: a tree of 600
			// must give 512 records, 600 total and 88 dropped. If the definition is gone and there
			// are no records, the dropped count must be 600.
			if (Snapshot.TotalNodes != Total || (bRecordsExpected && Snapshot.Nodes.Num() != std::min(Total, 512)) || Snapshot.DroppedNodes != Total - Snapshot.Nodes.Num())
			{
				Out.Report("capture", What + ": " + std::to_string(Snapshot.Nodes.Num()) + " records, " + std::to_string(Snapshot.TotalNodes) + " total and "
					+ std::to_string(Snapshot.DroppedNodes) + " dropped for a tree of " + std::to_string(Total));
				return;
			}
			for (int32 Index = 0; Index < Snapshot.Nodes.Num(); ++Index)
			{
				const FBtDebugNode& Node = Snapshot.Nodes[Index];
				const size_t At = static_cast<size_t>(Index);
				// The model's parent table is the reference. For an index it does not cover, the
				// record's own parent is used, which leaves the range checks to do the work.
				const int32 Parent = At < Model.Parents.size() ? Model.Parents[At] : Node.Parent;
				// A parent must come before its child, and -1 stands for none: record 3 may name
				// -1, 0, 1 or 2. The first record can therefore only have -1.
				if (Node.Index != Index || Node.Parent < -1 || Node.Parent >= Index || Node.Parent != Parent)
				{
					Out.Report("capture", What + ": record " + std::to_string(Index) + " has index " + std::to_string(Node.Index) + " and parent "
						+ std::to_string(Node.Parent) + " (the tree says " + std::to_string(Parent) + ")");
					return;
				}
				if (Node.Values.Num() > 16 || Node.Decisions.Num() > 16 || Node.Observations.Num() > 16)
				{
					Out.Report("capture", What + ": record " + std::to_string(Index) + " holds more than 16 entries in a list");
					return;
				}
			}
		}

		// Encodes the snapshot, decodes the bytes into a fresh object and compares it with the
		// original. Each stage returns on failure, so a later one does not work on bytes or a
		// snapshot that were not completed.
		static void CheckRoundTrip(const FBtDebugSnapshot& Snapshot, ISoakReporter& Out)
		{
			const std::string What = "snapshot revision " + std::to_string(Snapshot.Revision);
			TArray<uint8> Bytes;
			if (!FBtDebugCapture::Encode(Snapshot, Bytes))
			{
				Out.Report("capture", What + " does not encode");
				return;
			}
			FBtDebugSnapshot Decoded;
			if (!FBtDebugCapture::Decode(TArrayView<const uint8>(Bytes.GetData(), Bytes.Num()), Decoded))
			{
				Out.Report("capture", What + ": its packet of " + std::to_string(Bytes.Num()) + " bytes does not decode");
				return;
			}
			const std::string Difference = BtSnapshotSamples::DescribeDifference(Decoded, Snapshot);
			if (!Difference.empty())
			{
				Out.Report("capture", What + " decodes to a different snapshot in " + Difference);
			}
		}
	};

	/** Once a pool is released and dropped, the collector leaves no object of it behind. */
	class FLeakChecker final : public ISoakChecker
	{
	public:
		void AfterTeardown(int32_t LiveObjectsBefore, int32_t LiveObjectsAfter, ISoakReporter& Out) override
		{
			// Any difference counts, in both directions: 120 objects before and 123 after are
			// reported as 3, and a drop below the starting count as a negative number. The second
			// count has to be taken after the collector ran, or garbage still waiting would look
			// like a leak.
			if (LiveObjectsAfter != LiveObjectsBefore)
			{
				Out.Report("leaks", std::to_string(LiveObjectsAfter - LiveObjectsBefore) + " objects outlived the teardown");
			}
		}
	};
}

// Builds a new set that the caller owns. The checkers have no fields of their own; what they
// remember between steps lives in FSoakModel, so a fresh model is enough to start over. A new
// checker class takes part once it is added to this list.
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
	Checkers.push_back(std::make_unique<FStructureChecker>());
	Checkers.push_back(std::make_unique<FInputChecker>());
	Checkers.push_back(std::make_unique<FTimeChecker>());
	Checkers.push_back(std::make_unique<FResourceChecker>());
	Checkers.push_back(std::make_unique<FCaptureChecker>());
	return Checkers;
}
