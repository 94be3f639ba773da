#pragma once

// Random trees for the soak, with one script of answer odds and inputs per declaration.
//
// Scripted tasks under every built-in control (Sequences, Selectors, decorators, time, concurrent,
// random and resource controls), shared subtree calls, guards, uninterruptible branches and global
// trees, and writers of a context-backed Int slot; inputs are valid mostly and now and then invalid, so that compiling or entering must fail.

#include "Containers/Array.h"
#include "SoakRandom.h"

#include <string>
#include <vector>

class UBtIntSlot;
class UBtNodeDefinition;

/** What a declaration is; every control kind has an observed class of the soak. */
enum class ESoakKind : uint8
{
	Task,
	Sequence,
	Selector,
	ForceSuccess,
	ForceFailure,
	Recover,
	Repeat,
	Retry,
	Wait,
	Timeout,
	Every,
	Cooldown,
	ParallelAll,
	Services,
	MainWithCompanions,
	Random,
	WeightedRandom,
	Resource,
	/** A SetTo of an Int constant into the tree's context-backed slot. */
	SetTo,
};
constexpr ESoakKind LastSoakKind = ESoakKind::SetTo;

/** Wait, Timeout, Every and Cooldown read a "Duration". */
bool IsTimedKind(ESoakKind Kind);

/** The odds a node's answers are drawn with, and the inputs it was given; one per declaration, found through its label "N<index>". */
struct FSoakNodeScript
{
	ESoakKind Kind = ESoakKind::Task;
	bool bTask = true;
	double CanEnterFails = 0.05;
	double CanContinueFails = 0.02;
	/** Enter: Success, Failure, or else Running. */
	double EnterSuccess = 0.2;
	double EnterFailure = 0.1;
	/** How a running task ends: a terminal Tick, a completion through its token, a completion sent from Enter, or never. */
	double FinishByTick = 0.35;
	double FinishByToken = 0.35;
	double CompleteInEnter = 0.05;
	double RunForever = 0.25;
	/** Cancel: released at once, acknowledged from inside Cancel, acknowledged later, or never. */
	double CancelReleases = 0.7;
	double AcknowledgeInCancel = 0.05;
	double AcknowledgeLater = 0.2;
	double NeverAcknowledge = 0.05;
	/** Odds of a call into the instance from a writing callback. */
	double Chaos = 0.05;

	/** The "Duration" constant of a timed control, and whether a read of it succeeds. */
	double Duration = 0.0;
	bool bDurationReadable = true;
	/** The inputs make Enter fail whatever the game time (a count out of range, no resource name, an unreadable weight). */
	bool bEnterMustFail = false;
	/** A task that writes and reads the tree's slot through its "Slot" input; the value a SetTo copies. */
	bool bSlotUser = false;
	int32 SetToValue = 0;
};

struct FSoakTree
{
	UBtNodeDefinition* Root = nullptr;
	TArray<UBtNodeDefinition*> Globals;
	std::vector<FSoakNodeScript> Scripts;
	/** Validation messages of the invalid declarations planted in the tree; compiling must fail with one of them. */
	std::vector<std::string> ExpectedErrors;
	/** The tree has a Random or WeightedRandom: its run depends on the random seed. */
	bool bHasRandomChoice = false;
	/** The slot the tree's writers write, directly or through the in-out parameter of a shared body. */
	UBtIntSlot* Slot = nullptr;
};

/** A new tree of fresh declarations; nothing keeps them alive but what compiles them. With bPlantErrors some declarations may be invalid. */
FSoakTree MakeSoakTree(FSoakRandom& Random, bool bPlantErrors = false);

/** The script index of a label "N<index>", or -1. */
int32_t SoakScriptIndex(const UBtNodeDefinition* Declaration);
