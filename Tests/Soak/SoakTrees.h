#pragma once

// Random trees for the soak, with one script of answer odds per declaration.
//
// Sequences and Selectors over scripted tasks, with guards, uninterruptible branches and global trees.

#include "Containers/Array.h"
#include "SoakRandom.h"

#include <vector>

class UBtNodeDefinition;

/** The odds a node's answers are drawn with; one per declaration, found through its label "N<index>". */
struct FSoakNodeScript
{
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
};

struct FSoakTree
{
	UBtNodeDefinition* Root = nullptr;
	TArray<UBtNodeDefinition*> Globals;
	std::vector<FSoakNodeScript> Scripts;
};

/** A new tree of fresh declarations; nothing keeps them alive but what compiles them. */
FSoakTree MakeSoakTree(FSoakRandom& Random);

/** The script index of a label "N<index>", or -1. */
int32_t SoakScriptIndex(const UBtNodeDefinition* Declaration);
