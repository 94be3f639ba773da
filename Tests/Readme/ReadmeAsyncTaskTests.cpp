// The README's asynchronous task: Complete only queues its answer, and the next Tick applies it.

#include "ReadmeSnippetSupport.h"

#include <gtest/gtest.h>

void RunReadmeSnippet_AsyncTask();

FAsyncTaskRun& AsyncTaskRun()
{
	static FAsyncTaskRun Run;
	return Run;
}

TEST(ReadmeSnippets, AsyncTaskFinishesAtTheTickAfterItsCompletion)
{
	AsyncTaskRun() = FAsyncTaskRun();
	RunReadmeSnippet_AsyncTask();
	const FAsyncTaskRun& Run = AsyncTaskRun();
	EXPECT_EQ(Run.WhileOpening, EBtResult::Running);
	EXPECT_TRUE(Run.bQueued);
	EXPECT_EQ(Run.Opened, EBtResult::Success);
	EXPECT_TRUE(Run.bStaleRefused) << "the token belongs to the finished activation";
}
