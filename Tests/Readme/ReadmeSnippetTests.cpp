// Runs the README's code, compiled from README.md as printed, and checks what it leaves behind.

#include "ReadmeSnippetSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
	std::set<std::string>& ReachedEnds()
	{
		// Built on first use. A set keeps a name once however often its snippet ends, so the count
		// is 0 or 1.
		static std::set<std::string> Names;
		return Names;
	}
}

void ReadmeSnippetReachedEnd(const char* Name)
{
	ReachedEnds().insert(Name);
}

FHeadlineTreeRun& HeadlineTreeRun()
{
	static FHeadlineTreeRun Run;
	return Run;
}

TEST(ReadmeSnippets, EverySnippetRunsToItsEnd)
{
	ASSERT_FALSE(ReadmeSnippets().empty());
	for (const FReadmeSnippet& Snippet : ReadmeSnippets())
	{
		SCOPED_TRACE(Snippet.Name);
		Snippet.Run();
		EXPECT_EQ(ReachedEnds().count(Snippet.Name), 1u) << "the snippet returned early";
	}
}

TEST(ReadmeSnippets, HeadlineTreeCompilesRunsAndStops)
{
	// The record is one static shared by the tests, so it is put back to its defaults; otherwise
	// the values of an earlier run could pass for this one's.
	HeadlineTreeRun() = FHeadlineTreeRun();
	RunReadmeSnippet_HeadlineTree();
	const FHeadlineTreeRun& Run = HeadlineTreeRun();
	EXPECT_TRUE(Run.bCompiled);
	EXPECT_EQ(Run.FinalState, EBtInstanceState::Stopped);
	EXPECT_TRUE(Run.LastError.IsEmpty()) << Run.LastError;
	EXPECT_NE(Run.StrikeResult, EBtResult::Running) << "the enemy came into sight, so the attack was entered";
}

// The bound Range (3.5) reaches the strike task only through run-time parameter forwarding.
TEST(ReadmeSnippets, HeadlineTreeStrikeReadsTheBoundRange)
{
	HeadlineTreeRun() = FHeadlineTreeRun();
	RunReadmeSnippet_HeadlineTree();
	const FHeadlineTreeRun& Run = HeadlineTreeRun();
	EXPECT_EQ(Run.StrikeResult, EBtResult::Success);
	// The range starts at -1.0 and is written only when a strike node is found, so 3.5 also shows
	// that the search over the nodes met one.
	EXPECT_DOUBLE_EQ(Run.StrikeRange, 3.5);
	EXPECT_EQ(Run.FinishedRuns, 20) << "from the enemy's appearance on, every decision strikes and the root restarts";
}
