// What the README's code is compiled against: the snippet table and the checks that end a snippet.
#pragma once

#include "BtDefinition.h"
#include "BtInstance.h"
#include "CoreMinimal.h"

#include <vector>

struct FReadmeSnippet
{
	const char* Name;
	void (*Run)();
};

/** Every function snippet of README.md, in README order (generated from the README). */
const std::vector<FReadmeSnippet>& ReadmeSnippets();

/** Called as the last statement of every function snippet: an early return never gets here. */
void ReadmeSnippetReachedEnd(const char* Name);

/** The README's headline tree: declared in "Declaring a tree", run in "Running a tree". */
void RunReadmeSnippet_HeadlineTree();

/** What the headline tree (declared, then run, in the README) left behind. */
struct FHeadlineTreeRun
{
	bool bCompiled = false;
	EBtInstanceState FinalState = EBtInstanceState::Uninitialized;
	FString LastError;
	/** The strike task's last result; Running when it was never entered. */
	EBtResult StrikeResult = EBtResult::Running;
	/** The range the strike task read. */
	double StrikeRange = -1.0;
	/** How often the root finished while the README's loop ran. */
	int32 FinishedRuns = -1;
};

FHeadlineTreeRun& HeadlineTreeRun();

/** Fills HeadlineTreeRun at the end of the headline snippet, from its own variables; TStrike is the README's strike task. */
template <typename TStrike>
void RecordHeadlineTree(const UBtDefinition& Definition, const UBtInstance& Instance, int32 FinishedRuns)
{
	FHeadlineTreeRun& Run = HeadlineTreeRun();
	Run.bCompiled = Definition.IsCompiled();
	Run.FinalState = Instance.GetState();
	Run.LastError = Instance.GetLastError();
	Run.FinishedRuns = FinishedRuns;
	for (int32 Occurrence = 0; Occurrence < Instance.GetNodeCount(); ++Occurrence)
	{
		if (const TStrike* Strike = Cast<TStrike>(Instance.GetNode(Occurrence)))
		{
			Run.StrikeResult = Instance.GetResult(Occurrence);
			Run.StrikeRange = Strike->Range;
		}
	}
}

#define README_SNIPPET_END_HeadlineTree RecordHeadlineTree<UStrikeTask>(*Definition, *Instance, FinishedRuns)

/** What the asynchronous task of the README saw: its answer queued, then applied at the next tick. */
struct FAsyncTaskRun
{
	EBtResult WhileOpening = EBtResult::Failure;
	bool bQueued = false;
	EBtResult Opened = EBtResult::Failure;
	bool bStaleRefused = false;
};

FAsyncTaskRun& AsyncTaskRun();

#define README_SNIPPET_END_AsyncTask AsyncTaskRun() = FAsyncTaskRun{WhileOpening, bQueued, Opened, bStaleRefused}
