// The soak's driver of one instance: random steps, its nodes' callbacks and the checks after each.

#include "SoakInstance.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtNodeDefinition.h"
#include "Debug/BtDebugSnapshot.h"
#include "GameplayTagsManager.h"
#include "UObject/GarbageCollection.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
	// Upper bound of the model's copy of the tick budget. DoTick clamps to it, so the 2000000 that
	// Configure may set counts as 1048576.
	constexpr int32_t MaxWorkLimit = 1048576;
	// Begin drops the oldest token once this many are kept, so stale tokens stay available for
	// replay without the list growing.
	constexpr size_t SeenTokenLimit = 64;
	// Beyond this many waiting answers no new one is scheduled; the work concerned then waits for
	// a random answer, a stop or DoRescue.
	constexpr size_t ScheduledLimit = 512;

	// Both events are built on the first call and kept for the whole process. The mask keeps the
	// index at 0 or 1 whatever number comes in.
	const FBtEvent& SoakEvent(int32_t Which)
	{
		static const FBtEvent Events[2] = {
			[] {
				FBtEvent Event;
				Event.Tag = UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Soak.Ping")));
				return Event;
			}(),
			[] {
				FBtEvent Event;
				Event.Tag = UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Soak.Alarm")));
				return Event;
			}(),
		};
		return Events[Which & 1];
	}

	const char* ResultName(EBtResult Result)
	{
		return Result == EBtResult::Running ? "Running" : Result == EBtResult::Success ? "Success" : "Failure";
	}

	// The instance identifier is left out, so tokens of two instances can print alike.
	std::string TokenText(const FBtActivationToken& Token)
	{
		// Appended piece by piece: GCC 12 warns falsely about the optimised concatenation of temporaries.
		std::string Text("(");
		Text += std::to_string(Token.Occurrence);
		Text += ',';
		Text += std::to_string(Token.Activation);
		Text += ')';
		return Text;
	}

	// Gives an end only, so that a plan built on it cannot finish with Running.
	EBtResult TerminalResult(FSoakRandom& Random)
	{
		return Random.Chance(0.6) ? EBtResult::Success : EBtResult::Failure;
	}

	// The cast relies on the reasons being numbered from 0 to 6 without gaps; a change to that
	// enum must be followed here.
	EBtExitReason RandomReason(FSoakRandom& Random)
	{
		return static_cast<EBtExitReason>(Random.Below(7));
	}

	// Indexed by the What of MarkAsGarbage, so the order must match its cases. Index 0 marks
	// nothing and leaves a plain collection.
	const char* const CollectedNames[] = {"nothing", "definition", "context", "node object", "declaration"};
	/** Chance of a collection at the end of each callback and guard, and inside each node's Initialize. */
	constexpr double CallbackCollectionChance = 0.002;
	constexpr double InitializeCollectionChance = 0.005;
}

// Capture draws from a random stream of its own. Switching it on or off therefore takes no number
// from Random, and the steps chosen for a seed and index do not shift with it.
FSoakInstance::FSoakInstance(uint64_t InSeed, int32_t InIndex, const std::vector<std::unique_ptr<ISoakChecker>>& InCheckers, FSoakOutput& InOutput, bool bInTwinned)
	: Seed(InSeed), Index(InIndex), bTwinned(bInTwinned), Random(FSoakRandom::ForInstance(InSeed, static_cast<uint64_t>(InIndex))), Checkers(InCheckers), Output(InOutput),
	  CaptureRandom(FSoakRandom::ForInstance(InSeed ^ 0xCA97u, static_cast<uint64_t>(InIndex)))
{
	// Called for its side effect: it registers both tags before the instance exists.
	SoakEvent(0);
	// One index in three captures, by flag and by observer in turn: 1 takes the flag, 4 the
	// observer (4 / 3 is 1, which is odd), 7 the flag again. Indices 0, 2 and 3 capture nothing.
	if (Index % 3 == 1)
	{
		Capture = (Index / 3) % 2 == 0 ? ECapture::Flag : ECapture::Observer;
	}
	// The instance must exist before the next calls, since ApplyCapture and BeginStep use it
	// without a null check.
	Instance.Reset(NewObject<UBtInstance>());
	++Output.Stats.Instances;
	ApplyCapture(true);
	DoInitialize(false);
}

FSoakInstance::~FSoakInstance()
{
	// The registry holds a pointer to this host, which must not outlive it.
	SoakHosts::Unregister(this);
}

void FSoakInstance::Say(const std::string& Line) const
{
	if (Output.bVerbose)
	{
		std::printf("%s\n", Line.c_str());
	}
}

void FSoakInstance::Report(const char* Family, const std::string& Message)
{
	// Every violation is counted, but only the first in the shared output is remembered with its
	// seed, instance and step, which is what a replay needs.
	++Output.Stats.Violations;
	if (!Output.bHasFirst)
	{
		Output.bHasFirst = true;
		Output.FirstSeed = Seed;
		Output.FirstInstance = Index;
		Output.FirstStep = StepNumber;
	}
	// Printed belongs to this instance, so each one gets its own allowance of lines; a verbose run
	// prints them all.
	if (Output.bVerbose || Printed < Output.PrintLimit)
	{
		std::printf("VIOLATION seed=%" PRIu64 " instance=%d step=%" PRId64 " [%s] %s\n", Seed, Index, StepNumber, Family, Message.c_str());
		std::fflush(stdout);
	}
	++Printed;
}

// ---------------------------------------------------------------------------------------------
// Steps

void FSoakInstance::Step()
{
	// One step sends the answers that are due, may flip capture, then takes one weighted random
	// action. The actions do their own bookkeeping through BeginStep and EndStep, and one of them
	// can contain several such pairs.
	++StepNumber;
	++Output.Stats.Steps;
	// ReadTrace fills this list again with the random choices traced during the step, so it has to
	// be emptied before anything runs.
	Model.StepChoices.clear();
	// Set before any work, so that whatever reads the position while the step runs sees this step.
	// Teardown sets it likewise.
	FSoakPosition::Seed = Seed;
	FSoakPosition::Instance = Index;
	FSoakPosition::Step = StepNumber;
	// Answers go out before the action, so one that is due reaches the instance ahead of a tick
	// made in the same step.
	SendDueAnswers();
	// About one step in fifty flips capture. The draw comes from CaptureRandom, not from Random.
	if (Capture != ECapture::None && CaptureRandom.Chance(0.02))
	{
		ApplyCapture(!bCaptureOn);
	}
	// Relative weights, not percentages: they add up to 87.5, so a plain tick comes up in about 46
	// steps of 100. The position of an entry is its case number below; the last one, 14, falls to
	// default.
	static constexpr double Weights[] = {
		40, // tick
		2,	// tick with an odd elapsed time
		10, // answer with a random token
		5,	// one event
		1,	// a burst of events over the batch limit
		3,	// stop
		8,	// start, or bring a faulted idle instance up again
		2,	// reset
		4,	// initialize again
		4,	// flip guards
		1.5, // budget and time-out
		1.5, // owner loss
		1.5, // collections
		1,	// retire the instance
		3,	// acknowledge all waiting work
	};
	switch (Random.Pick(Weights))
	{
	case 0:
	{
		// Binary fractions keep the game clock exact, so that deadlines are met with equality.
		static constexpr double Exact[] = {0.0625, 0.125, 0.25};
		// The choice of clock is made once per binding, in DoInitialize. The inexact one advances
		// by 0.01 to 0.31.
		DoTick(bExactClock ? Exact[Random.Below(3)] : 0.01 + 0.3 * Random.Unit());
		break;
	}
	case 1:
	{
		// Zero, tiny, huge, negative and non-finite times all go to the instance as they are;
		// DoTick does no filtering.
		static constexpr double Odd[] = {0.0, 1e-9, 1e6, 1e300, -0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
		DoTick(Odd[Random.Below(7)]);
		break;
	}
	case 2: DoRandomAnswer(); break;
	case 3: DoEvents(1); break;
	case 4: DoEvents(Random.Between(250, 300)); break;
	case 5: DoStop(RandomReason(Random)); break;
	case 6: DoStart(); break;
	case 7: DoReset(); break;
	// Four times in five the instance is reset first. Otherwise Initialize is called on whatever
	// stands, and an initialized instance has to refuse it.
	case 8: DoInitialize(!Random.Chance(0.2)); break;
	case 9:
		for (int32_t Guard = 0; Guard < USoakGuard::Count; ++Guard)
		{
			// DecideGuard answers from these tables, so a guard's answers hold until the next flip
			// instead of varying from call to call.
			GuardEnter[Guard] = Random.Chance(0.8);
			GuardContinue[Guard] = Random.Chance(0.9);
		}
		Say("step " + std::to_string(StepNumber) + ": guards flipped");
		break;
	case 10: Configure(); break;
	case 11: DoOwnerLoss(); break;
	// The draw includes 0, which collects without marking anything first.
	case 12: DoCollect(Random.Below(5)); break;
	case 13: DoRetire(); break;
	default: DoRescue(); break;
	}
}

// Records how the instance stands before an action, so it must run before the action touches the
// instance. Each event made here goes to EndStep once the action is over.
FSoakStepEvent FSoakInstance::BeginStep(FSoakStepEvent::EAction Action) const
{
	FSoakStepEvent Event;
	Event.Action = Action;
	const UBtInstance* Raw = Instance.Get();
	Event.Before = Raw->GetState();
	Event.bActiveWorkBefore = Raw->HasActiveWork();
	Event.bInitializedBefore = Raw->IsInitialized();
	Event.TickNumberBefore = Raw->GetTickNumber();
	return Event;
}

// Completes the event and runs the checks in a fixed order: new trace records first, then the slot
// store, then each checker's AfterStep. A checker has thus seen the whole trace of the step when
// it judges the outcome.
void FSoakInstance::EndStep(FSoakStepEvent& Event)
{
	const UBtInstance* Raw = Instance.Get();
	Event.After = Raw->GetState();
	Event.bInitializedAfter = Raw->IsInitialized();
	Event.TickNumberAfter = Raw->GetTickNumber();
	// Joins what the action collected itself with what callbacks collected during it. The flag is
	// cleared at once, or the next step would be blamed for the same collection.
	Event.bCollectedUsedObject |= bCollectedInStep;
	bCollectedInStep = false;
	ReadTrace();
	CheckSlotStore("the step");
	const int64_t Revision = Raw->GetDebugSnapshotView().Revision;
	// Counts a snapshot that exists (revision not 0) and differs from the one last checked. This
	// has to precede AfterStep, which gets the model to change and may move
	// SnapshotRevisionChecked on.
	Output.Stats.Snapshots += Revision != 0 && Revision != Model.SnapshotRevisionChecked ? 1 : 0;
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->AfterStep(Model, Raw, Event, *this);
	}
}

// An answer is due once the model has taken as many batches as its DueBatch says: one scheduled
// after batch 5 with a delay of 2 goes out at the start of the first step that finds 7 batches
// taken.
void FSoakInstance::SendDueAnswers()
{
	// Answers are sent in the order they were scheduled; sending one may schedule no other.
	std::vector<FScheduledAnswer> Due;
	// Due answers leave Scheduled before the first is sent, so the list is not being walked while
	// the instance reacts.
	std::erase_if(Scheduled, [&](const FScheduledAnswer& Answer) {
		if (Answer.DueBatch > Model.BatchesTaken)
		{
			return false;
		}
		Due.push_back(Answer);
		return true;
	});
	for (const FScheduledAnswer& Answer : Due)
	{
		// Each answer is a step event of its own, so the checkers judge its effect before the next
		// one is sent.
		FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Other);
		this->Answer(Answer.bAcknowledge, Answer.Token, Answer.Result);
		EndStep(Event);
	}
}

// Brings the model to the state the tick will start from, then ticks. The callbacks made inside
// Tick are checked against that model, so the preparation cannot move behind the call.
void FSoakInstance::DoTick(double DeltaTime)
{
	UBtInstance* Raw = Instance.Get();
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Tick);
	// Read before the call because the tick may change the state. An uninitialized or stopped
	// instance takes no batch, and the model must not count one, or scheduled answers would fall
	// due early.
	const bool bTakesBatch = Raw->IsInitialized() && Raw->GetState() != EBtInstanceState::Stopped;
	if (bTakesBatch)
	{
		Model.TakeBatch();
		++Output.Stats.Ticks;
	}
	// A lost owner matters only to a tick that is accepted.
	Event.bOwnerGoneBeforeTick = bTakesBatch && bOwnerGone;
	Model.bInTick = true;
	Model.TickSpending = 0;
	// Mirrors the effective budget: a MaxWorkPerTick of 0 counts as 1 and 2000000 as 1048576. Read
	// before the tick, so a later change by Configure applies from the next one.
	Model.TickBudget = std::clamp(Raw->MaxWorkPerTick, 1, MaxWorkLimit);
	Say("step " + std::to_string(StepNumber) + ": Tick(" + std::to_string(DeltaTime) + ")");
	Event.TickResult = Raw->Tick(DeltaTime);
	Model.bInTick = false;
	Say("  -> " + std::string(ResultName(Event.TickResult)) + ", state " + std::to_string(static_cast<int>(Raw->GetState())) + ", " + Raw->GetLastError().ToUTF8());
	EndStep(Event);
}

// An instance that is not initialized, or is faulted with no work left, cannot simply start; it
// goes through DoInitialize, which may call back here after a success.
void FSoakInstance::DoStart()
{
	if (!Instance->IsInitialized() || (Instance->GetState() == EBtInstanceState::Faulted && !Instance->HasActiveWork()))
	{
		DoInitialize(true);
		return;
	}
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Start);
	Event.bSucceeded = Instance->Start();
	// The queued events are forgotten only when Start was accepted; after a refusal the model
	// keeps its count.
	if (Event.bSucceeded)
	{
		Model.DropQueue();
	}
	Say("step " + std::to_string(StepNumber) + ": Start -> " + (Event.bSucceeded ? "true" : "false"));
	EndStep(Event);
}

// The line is logged before the call, so in a verbose run the callbacks that Stop causes appear
// beneath it.
void FSoakInstance::DoStop(EBtExitReason Reason)
{
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Stop);
	Say("step " + std::to_string(StepNumber) + ": Stop(" + UEnum::GetValueName(Reason).ToUTF8() + ")");
	Instance->Stop(Reason);
	EndStep(Event);
}

// Reset gives no answer, so a refusal shows only in the instance still being initialized. The
// model keeps its queue in that case.
void FSoakInstance::DoReset()
{
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Reset);
	Instance->Reset();
	if (!Instance->IsInitialized())
	{
		Model.DropQueue();
	}
	Say("step " + std::to_string(StepNumber) + ": Reset -> " + (Instance->IsInitialized() ? "refused" : "done"));
	EndStep(Event);
}

// Seven times in ten each setting gets its ordinary value, drawn separately; otherwise it comes
// from a table that also holds values outside any sensible range, such as a zero budget or a NaN
// time-out.
void FSoakInstance::Configure()
{
	static constexpr int32_t Budgets[] = {0, 1, 2, 3, 5, 8, 13, 40, 200, 32768, 2000000};
	static constexpr double Timeouts[] = {5.0, 0.3, 0.05, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e9};
	Instance->MaxWorkPerTick = Random.Chance(0.7) ? 32768 : Budgets[Random.Below(11)];
	Instance->CancellationTimeout = Random.Chance(0.7) ? 5.0 : Timeouts[Random.Below(8)];
	Say("step " + std::to_string(StepNumber) + ": budget " + std::to_string(Instance->MaxWorkPerTick) + ", time-out " + std::to_string(Instance->CancellationTimeout));
}

// Binds the instance to a definition and a context, replacing some of them at random, and rebuilds
// the per-occurrence tables after a success. Objects and scripts change only while the instance is
// uninitialized, because ScriptOf reads Tree by the occurrences of the current binding.
void FSoakInstance::DoInitialize(bool bResetFirst)
{
	// The reset is a step of its own and may be refused. Initialize is then still called below and
	// has to answer false.
	if (bResetFirst && Instance->IsInitialized())
	{
		DoReset();
	}
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Initialize);
	// An initialized instance must refuse; its objects and scripts stay as they are.
	if (!Instance->IsInitialized())
	{
		// A definition is reused in about seven cases of ten, which also tries one definition
		// under several bindings. A broken one has lost a declaration and must be replaced.
		if (!Definition || bDefinitionBroken || Random.Chance(0.3))
		{
			if (Random.Chance(0.1))
			{
				CompileFlawedTree();
			}
			// Tree and Definition belong together: the scripts found through the definition's
			// occurrences are indices into this tree.
			Tree = MakeSoakTree(Random);
			Definition.Reset(NewObject<UBtDefinition>());
			bDefinitionBroken = false;
			if (!Definition->CompileWithGlobals(Tree.Root, Tree.Globals))
			{
				Report("setup", "a generated tree did not compile: " + Definition->GetLastError().ToUTF8());
			}
		}
		if (!Context || Random.Chance(0.2))
		{
			Context.Reset(NewObject<USoakContext>());
		}
		if (!Owner || Random.Chance(0.2))
		{
			Owner.Reset(NewObject<UBtContext>());
		}
		// About three bindings in ten have no owner, and for those DoOwnerLoss does not count as a
		// loss.
		Context->Owner = Random.Chance(0.7) ? Owner.Get() : nullptr;
		bExactClock = Random.Chance(0.3);
		// Zero asks for a seed made from the instance's identifier, which differs from run to run: a
		// tree that draws would then not replay, nor would a twin repeat it.
		const bool bOwnSeed = Random.Chance(0.2) && !bTwinned && !Tree.bHasRandomChoice;
		Instance->RandomSeed = bOwnSeed ? 0 : Random.Between(1, 1 << 30);
		if (Random.Chance(0.5))
		{
			Configure();
		}
	}
	// The nodes' Initialize find their host, which may collect from inside it.
	if (!Instance->IsInitialized() && Definition && Context)
	{
		SoakHosts::Register(Instance.Get(), Context.Get(), this);
	}
	bCollectedInInitialize = false;
	Event.bSucceeded = Instance->Initialize(Definition.Get(), Context.Get());
	Say("step " + std::to_string(StepNumber) + ": Initialize -> " + (Event.bSucceeded ? "true" : "false: " + Instance->GetLastError().ToUTF8()));
	// With a used object gone, the only right outcome is a refusal that names the collection. A
	// success, or a failure with another message, is reported.
	if (bCollectedInInitialize)
	{
		const std::string Error = Instance->GetLastError().ToUTF8();
		if (Event.bSucceeded || Error.find(" was collected while the instance used it.") == std::string::npos)
		{
			Report("collection", "an object used was collected inside a node's Initialize, and Initialize answered " + std::string(Event.bSucceeded ? "true" : "false: " + Error));
		}
		bCollectedInInitialize = false;
	}
	if (Event.bSucceeded)
	{
		// Any token of the new binding carries its instance identifier, so that of occurrence 0
		// will do. Plans are keyed by activations of the old binding and go with it.
		Model.Rebind(Instance->GetActivationToken(0).Instance);
		Plans.clear();
		const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
		// All four tables are indexed by occurrence. A script of -1 means the occurrence has none;
		// ScriptOf then gives the default script and the model does not count it as observed.
		ScriptOfOccurrence.assign(static_cast<size_t>(Occurrences.Num()), -1);
		Model.Parents.assign(static_cast<size_t>(Occurrences.Num()), -1);
		Model.Paths.assign(static_cast<size_t>(Occurrences.Num()), std::string());
		Model.Observed.assign(static_cast<size_t>(Occurrences.Num()), false);
		for (int32_t Occurrence = 0; Occurrence < Occurrences.Num(); ++Occurrence)
		{
			const size_t At = static_cast<size_t>(Occurrence);
			ScriptOfOccurrence[At] = SoakScriptIndex(Occurrences[Occurrence].Definition);
			Model.Parents[At] = Occurrences[Occurrence].Parent;
			Model.Paths[At] = Occurrences[Occurrence].Path.ToUTF8();
			Model.Observed[At] = ScriptOfOccurrence[At] >= 0;
		}
		SoakHosts::Register(Instance.Get(), Context.Get(), this);
		// Remembers whether this binding had an owner at all, since Context->Owner may be changed
		// later. The loss flag starts afresh with each binding.
		bHasBoundOwner = Context->Owner != nullptr;
		bOwnerGone = false;
	}
	EndStep(Event);
	// Comes after EndStep, so that the start is judged as a separate step. One time in five the
	// new binding is left unstarted.
	if (Event.bSucceeded && Random.Chance(0.8))
	{
		DoStart();
	}
}

// Passes the records stored since the last read to the checkers exactly once, with a cursor kept
// in the model.
void FSoakInstance::ReadTrace()
{
	const UBtInstance* Raw = Instance.Get();
	// The trace is emptied by every accepted tick and by a teardown; what was stored since is new.
	const FGuid Id = Raw->IsInitialized() ? Raw->GetActivationToken(0).Instance : FGuid();
	const int32_t Count = Raw->GetNumTraceEvents();
	// Any of these signs means the stored records are a new list. If 12 were read and the trace
	// now holds 5, it was emptied in between and reading starts again at 0.
	if (Model.TraceInstance != Raw || Model.TraceInstanceId != Id || Model.TraceTick != Raw->GetTickNumber() || Count < Model.TraceRead)
	{
		Model.TraceInstance = Raw;
		Model.TraceInstanceId = Id;
		Model.TraceTick = Raw->GetTickNumber();
		Model.TraceRead = 0;
		Model.TraceDropped = 0;
	}
	// Once the trace is full, records are only counted as dropped; the checkers must hear of that too.
	const int32_t Dropped = Raw->GetDroppedTraceEvents();
	if (Count == Model.TraceRead && Dropped == Model.TraceDropped)
	{
		return;
	}
	std::vector<FBtTraceEvent> Records;
	Records.reserve(static_cast<size_t>(Count - Model.TraceRead));
	// With 12 records read and 15 stored, this takes 12, 13 and 14.
	for (int32_t Index = Model.TraceRead; Index < Count; ++Index)
	{
		Records.push_back(Raw->GetTraceEvent(Index));
		const FBtTraceEvent& Record = Records.back();
		if (Output.bVerbose)
		{
			Say("      trace " + UEnum::GetValueName(Record.Kind).ToUTF8() + " " + TokenText(Record.Token) + " " + ResultName(Record.Result) + " " + Record.Detail.ToUTF8());
		}
		Output.Stats.ResourceClaims += Record.Kind == EBtTraceKind::ResourceClaim ? 1 : 0;
		// The text names the occurrence and not the instance identifier, so equal choices give
		// equal lines in different instances.
		if (Record.Kind == EBtTraceKind::RandomChoice)
		{
			++Output.Stats.RandomChoices;
			Model.StepChoices.push_back(std::to_string(Record.Token.Occurrence) + " " + ResultName(Record.Result) + " " + Record.Detail.ToUTF8());
		}
	}
	// The cursor moves before the checkers are told, so the same records are not handed out again.
	Model.TraceRead = Count;
	Model.TraceDropped = Dropped;
	// True from the first drop until the trace is next emptied. When only the drop count has
	// grown, the checkers are called with an empty list.
	const bool bDropped = Dropped > 0;
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnTrace(Model, Records, bDropped, *this);
	}
}

// Step only ever passes the opposite of bCaptureOn, and a new instance begins with on, so each
// instance sees its observer added and removed in turn. A second "on" in a row would add an
// observer that one removal does not undo.
void FSoakInstance::ApplyCapture(bool bOn)
{
	if (Capture == ECapture::None)
	{
		return;
	}
	Say("step " + std::to_string(StepNumber) + ": capture " + (bOn ? "on" : "off"));
	bCaptureOn = bOn;
	if (Capture == ECapture::Flag)
	{
		Instance->SetDebugCaptureEnabled(bOn);
	}
	else if (bOn)
	{
		Instance->AddDebugObserver();
	}
	else
	{
		Instance->RemoveDebugObserver();
	}
	++Output.Stats.CaptureToggles;
}

// Only counts the packet and passes it on; the model is not changed by it.
void FSoakInstance::OnSnapshotPacket(const FBtDebugSnapshot& Packet)
{
	++Output.Stats.Packets;
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnSnapshotPacket(Model, Instance.Get(), Packet, *this);
	}
}

// Compiles a tree with planted errors in a definition of its own. Tree and Definition stay
// untouched, so the binding that DoInitialize is preparing is not affected.
void FSoakInstance::CompileFlawedTree()
{
	// Invalid inputs are planted now and then only; a tree without any is of no use here.
	FSoakTree Flawed;
	for (int32_t Attempt = 0; Attempt < 8 && Flawed.ExpectedErrors.empty(); ++Attempt)
	{
		Flawed = MakeSoakTree(Random, true);
	}
	if (Flawed.ExpectedErrors.empty())
	{
		return;
	}
	// Only a raw pointer holds this object, so a later collection is free to take it.
	UBtDefinition* Rejected = NewObject<UBtDefinition>();
	const bool bCompiled = Rejected->CompileWithGlobals(Flawed.Root, Flawed.Globals);
	const std::string Error = Rejected->GetLastError().ToUTF8();
	Say("step " + std::to_string(StepNumber) + ": a flawed tree: " + (bCompiled ? "compiled" : Error));
	if (bCompiled)
	{
		Report("setup", "a tree with an invalid declaration compiled (expected \"" + Flawed.ExpectedErrors.front() + "\")");
		return;
	}
	// A tree may carry several planted errors while one message is read back, so a match with any
	// of them is enough.
	const bool bExpected = std::any_of(Flawed.ExpectedErrors.begin(), Flawed.ExpectedErrors.end(), [&](const std::string& Text) { return Error.find(Text) != std::string::npos; });
	if (!bExpected)
	{
		Report("setup", "a tree with an invalid declaration failed to compile for another reason: " + Error);
	}
}

// A quarter of the tokens are current, a quarter are ones seen at an Enter, and half are altered
// copies.
FBtActivationToken FSoakInstance::RandomToken()
{
	const int32_t Count = Instance->GetNodeCount();
	switch (Random.Below(4))
	{
	// Without nodes the count is 0; the lower bound of 1 then asks for the token of occurrence 0.
	case 0: return Instance->GetActivationToken(Random.Below(std::max(Count, 1)));
	case 1:
		if (!SeenTokens.empty())
		{
			return SeenTokens[static_cast<size_t>(Random.Below(static_cast<int32_t>(SeenTokens.size())))];
		}
		return FBtActivationToken();
	default:
	{
		// Starts from the token seen last and spoils a single field, so the instance has to check
		// each field and not just one. The last variant is an empty token.
		FBtActivationToken Token = SeenTokens.empty() ? Instance->GetActivationToken(0) : SeenTokens.back();
		switch (Random.Below(4))
		{
		case 0: Token.Activation += Random.Between(1, 1000); break;
		// Reaches past both ends: with 10 nodes the valid occurrences are 0 to 9, and -2, -1 and
		// 10 can come up too.
		case 1: Token.Occurrence = Random.Between(-2, Count + 2); break;
		// Either an invented identifier or that of an earlier binding, whose tokens must no longer
		// fit.
		case 2:
			Token.Instance = Model.FormerInstanceIds.empty() || Random.Chance(0.5)
				? FGuid(static_cast<uint32>(Random.Next()), 1, 2, 3)
				: Model.FormerInstanceIds[static_cast<size_t>(Random.Below(static_cast<int32_t>(Model.FormerInstanceIds.size())))];
			break;
		default: Token = FBtActivationToken(); break;
		}
		return Token;
	}
	}
}

void FSoakInstance::DoRandomAnswer()
{
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Other);
	// Running is tried here although it ends nothing; the driver's other completions carry Success
	// or Failure.
	static constexpr EBtResult Results[] = {EBtResult::Success, EBtResult::Failure, EBtResult::Running};
	Answer(Random.Chance(0.4), RandomToken(), Results[Random.Below(3)]);
	EndStep(Event);
}

// The whole burst is one step: each event is checked as it is sent, but AfterStep runs once at the
// end.
void FSoakInstance::DoEvents(int32_t Count)
{
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Other);
	int32_t Accepted = 0;
	for (int32_t Sent = 0; Sent < Count; ++Sent)
	{
		Accepted += SendOneEvent(false) ? 1 : 0;
	}
	Say("step " + std::to_string(StepNumber) + ": " + std::to_string(Count) + " events, " + std::to_string(Accepted) + " accepted");
	EndStep(Event);
}

// Clears the context's owner, puts a new one in its place, or collects the old one. The action
// counts as a collection only in the last case.
void FSoakInstance::DoOwnerLoss()
{
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Other);
	const int32_t How = Random.Below(3);
	Say("step " + std::to_string(StepNumber) + ": owner " + (How == 0 ? "cleared" : How == 1 ? "replaced" : "collected"));
	if (How == 2)
	{
		Event.Action = FSoakStepEvent::EAction::Collect;
		if (Owner)
		{
			// The raw pointer is taken first because Reset gives up the only handle through which
			// the object could still be marked.
			UObject* Raw = Owner.Get();
			Owner.Reset();
			Raw->MarkAsGarbage();
		}
		CollectGarbage();
	}
	else if (Context)
	{
		Context->Owner = How == 0 ? nullptr : NewObject<UBtContext>();
	}
	// Counts only for an initialized instance that was bound with an owner. The flag lasts until
	// the next successful Initialize, and DoTick passes it on.
	bOwnerGone = bHasBoundOwner && Instance->IsInitialized();
	EndStep(Event);
}

// Marking and collecting happen within one step, so AfterStep sees the instance with the object
// already gone.
void FSoakInstance::DoCollect(int32_t What)
{
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Collect);
	Event.bCollectedUsedObject = MarkAsGarbage(What);
	Say("step " + std::to_string(StepNumber) + ": collect " + CollectedNames[What]);
	CollectGarbage();
	EndStep(Event);
}

// Marks one object, after dropping the driver's own reference to it where there is one, and
// answers whether the instance used it. Nothing is freed yet; the caller runs the collection.
bool FSoakInstance::MarkAsGarbage(int32_t What, UBtRuntimeNode* Node)
{
	UBtInstance* Raw = Instance.Get();
	const bool bInitialized = Raw->IsInitialized();
	switch (What)
	{
	case 1:
		if (Definition)
		{
			UBtDefinition* Used = Definition.Get();
			// Compared before the reference is dropped, while the pointer is still at hand.
			const bool bUsed = Raw->GetDefinition() == Used;
			Definition.Reset();
			Used->MarkAsGarbage();
			return bUsed;
		}
		return false;
	case 2:
		if (Context)
		{
			UBtContext* Used = Context.Get();
			const bool bUsed = bInitialized && Raw->GetContext() == Used;
			// The address may be reused by a later object: the registry must not find this host through it.
			SoakHosts::Register(bInitialized ? Raw : nullptr, nullptr, this);
			Context.Reset();
			Used->MarkAsGarbage();
			return bUsed;
		}
		return false;
	case 3:
	{
		if (Node == nullptr && bInitialized && Raw->GetNodeCount() > 0)
		{
			Node = Raw->GetNode(Random.Below(Raw->GetNodeCount()));
		}
		// A node on this list is inside one of its own callbacks. Collecting it would free the
		// object while its code still runs, so it is left alone.
		if (Node == nullptr || std::find(CallbackNodes.begin(), CallbackNodes.end(), Node) != CallbackNodes.end())
		{
			return false;
		}
		if (bInitialized)
		{
			// The occurrence is read from the node, so the model is told before the object is
			// marked.
			Model.LoseOccurrence(Node->GetOccurrenceId());
		}
		Node->MarkAsGarbage();
		return true;
	}
	// The definition itself stays, with one declaration missing. The flag makes the next
	// DoInitialize on an uninitialized instance build a new one.
	case 4:
		if (Definition && Definition->GetOccurrenceCount() > 0)
		{
			UBtNodeDefinition* Declaration = Definition->GetOccurrenceDefinition(Random.Below(Definition->GetOccurrenceCount()));
			if (Declaration != nullptr)
			{
				Declaration->MarkAsGarbage();
				bDefinitionBroken = true;
				return Raw->GetDefinition() == Definition.Get();
			}
		}
		return false;
	default:
		return false;
	}
}

void FSoakInstance::MaybeCollectFromCallback(const char* Callback)
{
	if (!Random.Chance(CallbackCollectionChance))
	{
		return;
	}
	const int32_t What = Random.Between(1, 4);
	// Several callbacks may run in one step, so the answers are gathered; EndStep passes them on
	// and clears them.
	bCollectedInStep |= MarkAsGarbage(What);
	Say(std::string("    collect ") + CollectedNames[What] + " from " + Callback);
	CollectGarbage();
}

bool FSoakInstance::CollectDuringInitialize(UBtRuntimeNode& Node)
{
	if (!Random.Chance(InitializeCollectionChance))
	{
		return false;
	}
	// The context is left alone: one taken here reaches the nodes initialized after it as none,
	// which they refuse. A node object is the initializing one or one made before it.
	static constexpr int32_t Choices[] = {1, 3, 4};
	const int32_t What = Choices[Random.Below(3)];
	// A choice other than the node object needs no node. For a node object it is the initializing
	// node half the time, else a random one.
	UBtRuntimeNode* const Marked = What != 3 ? nullptr : Random.Chance(0.5) ? &Node : Instance->GetNode(Random.Below(Instance->GetNodeCount()));
	if (!MarkAsGarbage(What, Marked))
	{
		return false;
	}
	// Tells DoInitialize, which is still waiting for Initialize to return, that only a refusal
	// naming the collection is right.
	bCollectedInInitialize = true;
	Say(std::string("    collect ") + CollectedNames[What] + " from Initialize");
	CollectGarbage();
	return true;
}

// Replaces an idle instance by a new object. With active work, or when the reset is refused, the
// old one stays. Definition, context and owner are kept, so the new instance may be bound to
// objects the old one used.
void FSoakInstance::DoRetire()
{
	if (Instance->HasActiveWork())
	{
		return;
	}
	DoReset();
	if (Instance->IsInitialized())
	{
		return;
	}
	Say("step " + std::to_string(StepNumber) + ": retired; a new instance");
	// The registry finds this host through the instance, so the entry must go before the old
	// object is let go.
	SoakHosts::Unregister(this);
	Instance.Reset(NewObject<UBtInstance>());
	++Output.Stats.Instances;
	// Capture is set on the instance object, so a new one has to be given it again.
	ApplyCapture(true);
	DoInitialize(false);
}

// Acknowledges each node that is in the Stopping phase. Phase and token are read afresh for each
// one, because an earlier acknowledgement may already have moved others on.
void FSoakInstance::DoRescue()
{
	if (!Instance->IsInitialized())
	{
		return;
	}
	FSoakStepEvent Event = BeginStep(FSoakStepEvent::EAction::Other);
	Say("step " + std::to_string(StepNumber) + ": acknowledge all waiting work");
	for (int32_t Occurrence = 0; Occurrence < Instance->GetNodeCount(); ++Occurrence)
	{
		if (Instance->GetPhase(Occurrence) == EBtPhase::Stopping)
		{
			Answer(true, Instance->GetActivationToken(Occurrence), EBtResult::Running);
		}
	}
	EndStep(Event);
}

// Brings the instance down in at most 32 rounds: stop it once, then acknowledge and tick until no
// work is active, then reset. Going over the limit is reported, and the references are dropped all
// the same.
void FSoakInstance::Teardown()
{
	FSoakPosition::Seed = Seed;
	FSoakPosition::Instance = Index;
	for (int32_t Attempt = 0; Attempt < 32 && Instance->IsInitialized(); ++Attempt)
	{
		FSoakPosition::Step = ++StepNumber;
		if (!Instance->HasActiveWork())
		{
			DoReset();
			continue;
		}
		if (Attempt == 0)
		{
			DoStop(EBtExitReason::Shutdown);
		}
		DoRescue();
		// Nothing sends scheduled answers here, since only Step does, and DoRescue acknowledges
		// directly. Clearing also removes what the callbacks of the last round added.
		Scheduled.clear();
		// Gives the instance a tick to act on the acknowledgements before the next round looks for
		// active work.
		DoTick(0.1);
	}
	if (Instance->IsInitialized())
	{
		Report("teardown", "the instance could not be released: " + Instance->GetLastError().ToUTF8());
	}
	// The entry goes before the objects it refers to. The tree is dropped last, because events
	// point to scripts inside it.
	SoakHosts::Unregister(this);
	Instance.Reset();
	Definition.Reset();
	Context.Reset();
	Owner.Reset();
	Tree = FSoakTree();
}

// ---------------------------------------------------------------------------------------------
// Answers and events

bool FSoakInstance::Answer(bool bAcknowledge, const FBtActivationToken& Token, EBtResult Result, UBtRuntimeNode* ThroughNode)
{
	FSoakAnswerEvent Event;
	Event.bAcknowledge = bAcknowledge;
	Event.Token = Token;
	Event.Result = Result;
	// An answer can go through a node or through the instance. The checkers get the same event for
	// both, so the same rules apply to both ways.
	if (ThroughNode != nullptr)
	{
		Event.bAccepted = bAcknowledge ? ThroughNode->AcknowledgeCancellation(Token) : ThroughNode->Complete(Token, Result);
	}
	else
	{
		Event.bAccepted = bAcknowledge ? Instance->AcknowledgeCancellation(Token) : Instance->Complete(Token, Result);
	}
	Say(std::string("  ") + (bAcknowledge ? "Acknowledge" : "Complete") + TokenText(Token) + (bAcknowledge ? "" : std::string(" ") + ResultName(Result))
		+ (Event.bAccepted ? " accepted" : " refused"));
	// The checkers compare the answer with the model as it was before; ApplyAnswer must stay
	// behind the loop, or they would judge the answer by its own effect.
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnAnswer(Model, Event, *this);
	}
	Model.ApplyAnswer(Event);
	return Event.bAccepted;
}

bool FSoakInstance::SendOneEvent(bool bFromPureCallback)
{
	FSoakSentEvent Event;
	Event.bFromPureCallback = bFromPureCallback;
	// Read before sending, so the event tells in which state the instance took or refused it.
	Event.State = Instance->GetState();
	Event.bAccepted = Instance->SendEvent(SoakEvent(Random.Below(2)));
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnEventSent(Model, Event, *this);
	}
	// Counted after the checkers have run, so they see the queue without this event.
	if (Event.bAccepted)
	{
		++Model.EventsQueued;
	}
	return Event.bAccepted;
}

void FSoakInstance::CallFromCallback(UBtRuntimeNode& Node)
{
	UBtInstance* Raw = Instance.Get();
	FSoakReentrantEvent Event;
	// Cases 0 to 3 are lifecycle calls and go on to OnReentrantCall below. The others return
	// early: answers and events reach the checkers on their own way, and Stop has no answer to
	// check.
	switch (Random.Below(9))
	{
	case 0:
		Event.Call = FSoakReentrantEvent::ECall::Tick;
		Event.TickNumberBefore = Raw->GetTickNumber();
		Event.TickResult = Raw->Tick(0.1);
		Event.TickNumberAfter = Raw->GetTickNumber();
		break;
	case 1:
		Event.Call = FSoakReentrantEvent::ECall::Start;
		Event.bAnswer = Raw->Start();
		break;
	case 2:
		Event.Call = FSoakReentrantEvent::ECall::Reset;
		Raw->Reset();
		// Reset has no answer, so the state afterwards stands in for one. The other calls leave
		// this field at its default of true.
		Event.bInitializedAfter = Raw->IsInitialized();
		break;
	case 3:
		Event.Call = FSoakReentrantEvent::ECall::Initialize;
		Event.bAnswer = Raw->Initialize(Definition.Get(), Context.Get());
		break;
	case 4:
		Say("  Stop from a callback");
		Raw->Stop(RandomReason(Random));
		return;
	// Uses the node's current token and goes through the node, so it answers the very activation
	// whose callback is running.
	case 5: Answer(false, Node.GetActivationToken(), TerminalResult(Random), &Node); return;
	case 6: Answer(true, Node.GetActivationToken(), EBtResult::Running, &Node); return;
	case 7: SendOneEvent(false); return;
	default:
		if (!SeenTokens.empty())
		{
			Answer(Random.Chance(0.5), SeenTokens[static_cast<size_t>(Random.Below(static_cast<int32_t>(SeenTokens.size())))], TerminalResult(Random));
		}
		return;
	}
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnReentrantCall(Event, *this);
	}
}

// ---------------------------------------------------------------------------------------------
// Node callbacks

FSoakCallbackEvent FSoakInstance::MakeCallbackEvent(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args) const
{
	FSoakCallbackEvent Event;
	Event.Kind = Kind;
	Event.Occurrence = Node.GetOccurrenceId();
	Event.Token = Node.GetActivationToken();
	Event.State = Instance ? Instance->GetState() : EBtInstanceState::Uninitialized;
	Event.bInTick = Model.bInTick;
	Event.Args = Args;
	// Points into Tree or to a static default, so an event must not be kept beyond the tree that
	// was in use when it was made.
	Event.Script = &ScriptOf(Node);
	const UBtInstance* Raw = Instance.Get();
	Event.GameTime = Raw != nullptr ? Raw->GetGameTime() : 0.0;
	const size_t Occurrence = static_cast<size_t>(Event.Occurrence);
	// The tables are filled only after a successful Initialize, so an occurrence may lie outside
	// them; parent and phases then keep their defaults.
	if (Raw != nullptr && Event.Occurrence >= 0 && Occurrence < Model.Parents.size())
	{
		Event.Parent = Model.Parents[Occurrence];
		Event.ParentPhase = Event.Parent >= 0 ? Raw->GetPhase(Event.Parent) : EBtPhase::Inactive;
		// The search runs over all occurrences, so it is done only for Exit, where a child still
		// running or stopping matters.
		if (Kind == ESoakCallback::Exit)
		{
			for (size_t Child = 0; Child < Model.Parents.size(); ++Child)
			{
				const EBtPhase Phase = Model.Parents[Child] == Event.Occurrence ? Raw->GetPhase(static_cast<int32>(Child)) : EBtPhase::Inactive;
				Event.bChildActive |= Phase == EBtPhase::Running || Phase == EBtPhase::Stopping;
			}
		}
	}
	return Event;
}

// Goes from the occurrence to the script index and from there to the tree's script. Any step that
// is out of range ends at the static default, so callers get a valid reference in each case.
const FSoakNodeScript& FSoakInstance::ScriptOf(const UBtRuntimeNode& Node) const
{
	static const FSoakNodeScript Default;
	const int32_t Occurrence = Node.GetOccurrenceId();
	if (Occurrence < 0 || static_cast<size_t>(Occurrence) >= ScriptOfOccurrence.size())
	{
		return Default;
	}
	const int32_t Script = ScriptOfOccurrence[static_cast<size_t>(Occurrence)];
	return Script >= 0 && static_cast<size_t>(Script) < Tree.Scripts.size() ? Tree.Scripts[static_cast<size_t>(Script)] : Default;
}

// Runs at the start of a node callback and must be matched by an End for the same node, in nested
// order, because depth and CallbackNodes work as a stack. The checkers see the event before the
// model takes it in.
void FSoakInstance::Begin(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args)
{
	++Output.Stats.Callbacks;
	++CallbackDepth;
	const FSoakCallbackEvent Event = MakeCallbackEvent(Node, Kind, Args);
	if (Output.bVerbose)
	{
		Say("    " + std::string(SoakCallbackName(Kind)) + " " + TokenText(Event.Token));
	}
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnCallback(Model, Event, *this);
	}
	Model.ApplyCallbackStart(Event);
	// SetTo writes between Begin and End. Checking the store first keeps an earlier stray write
	// from being laid to this one.
	if (Kind == ESoakCallback::Enter && Event.Script->Kind == ESoakKind::SetTo)
	{
		CheckSlotStore("an earlier write");
	}
	if (Kind == ESoakCallback::Enter)
	{
		Output.Stats.TimedEntries += IsTimedKind(Event.Script->Kind) ? 1 : 0;
		if (SeenTokens.size() >= SeenTokenLimit)
		{
			SeenTokens.erase(SeenTokens.begin());
		}
		SeenTokens.push_back(Event.Token);
	}
	if (Kind == ESoakCallback::Cancel)
	{
		// The model may not know the token, in which case there is no activation to note the time
		// on.
		if (FSoakActivation* Activation = Model.Find(Event.Token))
		{
			Activation->CancelGameTime = Instance->GetGameTime();
		}
	}
	// From here until End, MarkAsGarbage will not take this node.
	CallbackNodes.push_back(&Node);
}

void FSoakInstance::End(const UBtRuntimeNode& Node, ESoakCallback Kind, EBtResult Result, bool bAnswer)
{
	--CallbackDepth;
	CallbackNodes.pop_back();
	// Made anew and not carried over from Begin, since state, token and phases may have changed
	// during the callback. The arguments are left empty.
	const FSoakCallbackEvent Event = MakeCallbackEvent(Node, Kind, FSoakCallbackArgs());
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnCallbackEnd(Model, Event, Result, bAnswer, *this);
	}
	Model.ApplyCallbackEnd(Event, Result, bAnswer);
	if (Kind == ESoakCallback::Enter && Event.Script->Kind == ESoakKind::SetTo)
	{
		// One whole copy on Success, nothing at all on Failure.
		if (const USoakContext* Store = SlotStore())
		{
			// The write count shows a store even when the same value was written again. With 7
			// writes expected, a Success must leave exactly 8 and the scripted value, anything
			// else must leave 7.
			const bool bStored = Store->SlotWrites != ExpectedSlotWrites;
			Output.Stats.SetToWrites += bStored ? 1 : 0;
			if (Result == EBtResult::Success && (Store->SlotValue != Event.Script->SetToValue || Store->SlotWrites != ExpectedSlotWrites + 1))
			{
				Report("slots", "SetTo of " + std::to_string(Event.Script->SetToValue) + " on " + TokenText(Event.Token) + " succeeded, but the store holds " + std::to_string(Store->SlotValue));
			}
			if (Result != EBtResult::Success && bStored)
			{
				Report("slots", "SetTo of " + std::to_string(Event.Script->SetToValue) + " on " + TokenText(Event.Token) + " failed, but the store changed to " + std::to_string(Store->SlotValue));
			}
			// What the store holds now becomes the expectation, so a mismatch just reported does
			// not come up again in the next check.
			ExpectedSlotValue = Store->SlotValue;
			ExpectedSlotWrites = Store->SlotWrites;
		}
	}
	if (Kind == ESoakCallback::Exit)
	{
		// The plan ends with its activation; a later activation of the same node gets one of its
		// own.
		Plans.erase(SoakKeyOf(Event.Token));
	}
	if (Output.bVerbose && Kind != ESoakCallback::Exit && Kind != ESoakCallback::OnEvent)
	{
		const bool bCheck = Kind == ESoakCallback::CanEnter || Kind == ESoakCallback::CanContinue || Kind == ESoakCallback::Cancel;
		Say("    " + std::string(SoakCallbackName(Kind)) + " " + TokenText(Event.Token) + " -> " + (bCheck ? (bAnswer ? "true" : "false") : ResultName(Result)));
	}
	// Last, once the node's own code has run: the executor finds the object gone when the callback
	// returns. The node itself may go too, since its code reads nothing of it after End.
	MaybeCollectFromCallback(SoakCallbackName(Kind));
}

// Enter draws an immediate result or a plan for how the work will end; later calls follow that
// plan. The result comes first and Act after it.
EBtResult FSoakInstance::DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind)
{
	const FSoakNodeScript& Script = ScriptOf(Node);
	const FSoakActivationKey Key = SoakKeyOf(Node.GetActivationToken());
	EBtResult Result = EBtResult::Running;
	if (Kind == ESoakCallback::Enter)
	{
		// The third weight is what the first two leave: with 0.3 for success and 0.2 for failure,
		// Enter answers Running half the time.
		const double Answers[] = {Script.EnterSuccess, Script.EnterFailure, 1.0 - Script.EnterSuccess - Script.EnterFailure};
		const int32_t Chosen = Random.Pick(Answers);
		if (Chosen != 2)
		{
			Result = Chosen == 0 ? EBtResult::Success : EBtResult::Failure;
		}
		else
		{
			FTaskPlan& Plan = Plans[Key];
			const double Ends[] = {Script.FinishByTick, Script.FinishByToken, Script.CompleteInEnter, Script.RunForever};
			const int32_t End = Random.Pick(Ends);
			Plan.TicksLeft = Random.Between(1, 4);
			Plan.Result = TerminalResult(Random);
			// Ends 1 and 2 both wait for a token: the first is completed later through Scheduled,
			// the second right here. Only End 0 is finished by counting ticks.
			Plan.End = End == 0 ? FTaskPlan::EEnd::Tick : End == 3 ? FTaskPlan::EEnd::Never : FTaskPlan::EEnd::Token;
			if (End == 1 && Scheduled.size() < ScheduledLimit)
			{
				// The delay of 1 to 4 batches is the same number a tick-counted plan would use.
				Scheduled.push_back(FScheduledAnswer{Node.GetActivationToken(), false, Plan.Result, Model.BatchesTaken + Plan.TicksLeft});
			}
			if (End == 2)
			{
				// Completes the work from inside its own Enter, which still returns Running
				// afterwards.
				Answer(false, Node.GetActivationToken(), Plan.Result, &Node);
			}
		}
	}
	else
	{
		const auto Found = Plans.find(Key);
		// The count goes down only for plans that end by tick, because the test before it stops
		// the expression otherwise. With 3 ticks left the node answers Running twice and gives its
		// result the third time.
		if (Found != Plans.end() && Found->second.End == FTaskPlan::EEnd::Tick && --Found->second.TicksLeft <= 0)
		{
			Result = Found->second.Result;
		}
	}
	// Comes last because it may lead to nested callbacks, whose Exit erases plans; neither the
	// plan nor the iterator is used after it.
	Act(Node, Kind);
	return Result;
}

bool FSoakInstance::DecideCheck(const UBtRuntimeNode& Node, ESoakCallback Kind)
{
	const FSoakNodeScript& Script = ScriptOf(Node);
	if (Random.Chance(Script.Chaos * 0.2))
	{
		// Pure checks may not send events.
		SendOneEvent(true);
	}
	if (Script.bSlotUser && Random.Chance(0.1))
	{
		// Nor write.
		WriteSlot(Node, true);
	}
	// The answer is yes unless the script's chance of failing comes up. Checks other than CanEnter
	// use the chance for CanContinue.
	return !Random.Chance(Kind == ESoakCallback::CanEnter ? Script.CanEnterFails : Script.CanContinueFails);
}

// True means the node lets go at once; false leaves it waiting for an acknowledgement. Act runs
// first, so a call made there may already have answered the token.
bool FSoakInstance::DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason)
{
	(void)Reason;
	const FSoakNodeScript& Script = ScriptOf(Node);
	Act(Node, ESoakCallback::Cancel);
	const double Ways[] = {Script.CancelReleases, Script.AcknowledgeInCancel, Script.AcknowledgeLater, Script.NeverAcknowledge};
	switch (Random.Pick(Ways))
	{
	case 0: return true;
	// Acknowledges from within the callback and still returns false, so the instance learns of the
	// release only through the token.
	case 1: Answer(true, Node.GetActivationToken(), EBtResult::Running, &Node); return false;
	case 2:
		if (Scheduled.size() < ScheduledLimit)
		{
			// Due after 0 to 3 further batches; with 0 it goes out at the start of the next step.
			Scheduled.push_back(FScheduledAnswer{Node.GetActivationToken(), true, EBtResult::Running, Model.BatchesTaken + Random.Between(0, 3)});
		}
		return false;
	default: return false;
	}
}

void FSoakInstance::Act(UBtRuntimeNode& Node, ESoakCallback Kind)
{
	(void)Kind;
	if (ScriptOf(Node).bSlotUser)
	{
		// Three times in ten a write, two in ten a read, otherwise nothing.
		const double Odds[] = {0.3, 0.2, 0.5};
		switch (Random.Pick(Odds))
		{
		case 0: WriteSlot(Node, false); break;
		case 1: ReadSlot(Node); break;
		default: break;
		}
	}
	// The depth limit ends the chain in which a callback makes a call that causes further
	// callbacks: with four of them open no more calls are made.
	if (CallbackDepth < 4 && Random.Chance(ScriptOf(Node).Chaos))
	{
		CallFromCallback(Node);
	}
}

bool FSoakInstance::DecideStore()
{
	// False about one time in twenty.
	return !Random.Chance(0.05);
}

// Takes the context the instance is bound to and not the driver's own reference, which may have
// been dropped or replaced. Gives null when there is no instance or the context is of another
// type.
USoakContext* FSoakInstance::SlotStore()
{
	USoakContext* Store = Instance ? Cast<USoakContext>(Instance->GetContext()) : nullptr;
	// A different store brings its own value and write count, so the expectations start from
	// those. Without this a new binding would look like a stray write.
	if (Store != TrackedStore)
	{
		TrackedStore = Store;
		ExpectedSlotValue = Store != nullptr ? Store->SlotValue : 0;
		ExpectedSlotWrites = Store != nullptr ? Store->SlotWrites : 0;
	}
	return Store;
}

// Makes a write through the node's slot and checks that the store changed by exactly that write or
// not at all. Nodes without a slot, or with no store behind them, are passed over.
void FSoakInstance::WriteSlot(const UBtRuntimeNode& Node, bool bFromPureCheck)
{
	const UBtNodeDefinition* Declaration = Node.GetDeclaration();
	const UBtIntSlot* Slot = Declaration != nullptr ? Cast<UBtIntSlot>(Declaration->GetProvider(FName(TEXT("Slot")))) : nullptr;
	USoakContext* Store = SlotStore();
	if (Slot == nullptr || Store == nullptr)
	{
		return;
	}
	// Settles any earlier mismatch first, so that the comparisons below concern this write alone.
	CheckSlotStore("an earlier write");
	const int32_t Value = Random.Between(-1000000, 1000000);
	const bool bWritten = Slot->Write(Node.GetInputs(), Value);
	++(bWritten ? Output.Stats.SlotWrites : Output.Stats.SlotWritesRefused);
	Say("    write " + std::to_string(Value) + (bWritten ? " stored" : " refused") + (bFromPureCheck ? " (pure check)" : ""));
	const std::string What = "write of " + std::to_string(Value) + " by occurrence " + std::to_string(Node.GetOccurrenceId());
	if (bWritten && bFromPureCheck)
	{
		Report("slots", What + ": accepted in a pure check");
	}
	// The count is compared as well as the value, since a second store of the same value would not
	// show in the value.
	if (bWritten && (Store->SlotValue != Value || Store->SlotWrites != ExpectedSlotWrites + 1))
	{
		Report("slots", What + ": accepted, but the store holds " + std::to_string(Store->SlotValue) + " after " + std::to_string(Store->SlotWrites - ExpectedSlotWrites) + " stores");
	}
	if (!bWritten && (Store->SlotValue != ExpectedSlotValue || Store->SlotWrites != ExpectedSlotWrites))
	{
		Report("slots", What + ": refused, but the store changed from " + std::to_string(ExpectedSlotValue) + " to " + std::to_string(Store->SlotValue));
	}
	// Taken over even after a report, so that one wrong write is reported once.
	ExpectedSlotValue = Store->SlotValue;
	ExpectedSlotWrites = Store->SlotWrites;
}

// Only a successful read is judged; one that gives no value is let pass.
void FSoakInstance::ReadSlot(const UBtRuntimeNode& Node)
{
	const USoakContext* Store = SlotStore();
	int32 Value = 0;
	if (Store != nullptr && Node.ReadInput<UBtIntProvider>(FName(TEXT("Slot")), Value) && Value != Store->SlotValue)
	{
		Report("slots", "occurrence " + std::to_string(Node.GetOccurrenceId()) + " read " + std::to_string(Value) + " from a slot holding " + std::to_string(Store->SlotValue));
	}
}

// Finds stores that no observed write explains. The write count also shows one that left the value
// as it was. After a report the present state becomes the expected one.
void FSoakInstance::CheckSlotStore(const char* After)
{
	const USoakContext* Store = SlotStore();
	if (Store != nullptr && (Store->SlotValue != ExpectedSlotValue || Store->SlotWrites != ExpectedSlotWrites))
	{
		Report("slots", std::string("after ") + After + " the store holds " + std::to_string(Store->SlotValue) + " after " + std::to_string(Store->SlotWrites - ExpectedSlotWrites)
			+ " unexpected stores, not " + std::to_string(ExpectedSlotValue));
		ExpectedSlotValue = Store->SlotValue;
		ExpectedSlotWrites = Store->SlotWrites;
	}
}

// A guard has no node here, so its event carries no occurrence or token, and the empty script only
// keeps the pointer from being null. It does not touch CallbackDepth or CallbackNodes.
bool FSoakInstance::DecideGuard(int32 GuardIndex, bool bEntry)
{
	static const FSoakNodeScript NoScript;
	FSoakCallbackEvent Event;
	Event.Kind = ESoakCallback::Guard;
	Event.Script = &NoScript;
	Event.State = Instance ? Instance->GetState() : EBtInstanceState::Uninitialized;
	Event.bInTick = Model.bInTick;
	++Output.Stats.Callbacks;
	for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
	{
		Checker->OnCallback(Model, Event, *this);
	}
	Model.ApplyCallbackStart(Event);
	if (Random.Chance(0.01))
	{
		SendOneEvent(true);
	}
	MaybeCollectFromCallback("a guard");
	// An index out of range uses the nearest guard, so -1 reads the entry of guard 0.
	const int32_t Guard = std::clamp(GuardIndex, 0, USoakGuard::Count - 1);
	return bEntry ? GuardEnter[Guard] : GuardContinue[Guard];
}
