#pragma once

// A trace kept across ticks and stops, for checks that span a whole run: every resource claim of
// the run must be released by the time the tree has stopped.

#include "BtTestNodes.h"

#include <map>
#include <string>

namespace BtTest
{
	/** The trace lines of every tick and stop since it was made, in order. */
	struct FTraceLog
	{
		TArray<FString> Lines;

		/** Ticks once and keeps the tick's trace; the tick's result. */
		EBtResult Tick(FTree& Tree, double DeltaTime = 0.1)
		{
			const EBtResult Result = Tree->Tick(DeltaTime);
			// Every tick starts a new trace.
			KeptOfCurrentTrace = 0;
			Keep(Tree);
			return Result;
		}

		/** Stops outside a tick; the stop's records are added to the trace of the last tick. */
		void Stop(FTree& Tree, EBtExitReason Reason = EBtExitReason::Shutdown)
		{
			Tree->Stop(Reason);
			Keep(Tree);
		}

		/** The kept lines of one kind ("ResourceClaim", ...), in order. */
		FLines OfKind(const TCHAR* Kind) const { return Starting(Lines, *(FString(Kind) + TEXT(" "))); }

	private:
		void Keep(FTree& Tree)
		{
			const TArray<FString> Current = Tree.TraceLines();
			for (int32 Index = KeptOfCurrentTrace; Index < Current.Num(); ++Index)
			{
				Lines.Add(Current[Index]);
			}
			KeptOfCurrentTrace = Current.Num();
		}

		int32 KeptOfCurrentTrace = 0;
	};

	/** "ResourceClaim Root/0:A Success: Door" and "ResourceRelease Root/0:A Success Cancelled: Door" as "Root/0:A Door". */
	inline std::string ClaimKey(const FString& Line)
	{
		const FString Rest = Line.Mid(Line.Find(TEXT(" ")) + 1);
		const FString Path = Rest.Left(Rest.Find(TEXT(" ")));
		const FString Name = Line.Mid(Line.Find(TEXT(": ")) + 2);
		return (Path + TEXT(" ") + Name).ToUTF8();
	}

	/** Every claim of the run was released exactly once, by the occurrence that made it. */
	inline void ExpectEveryClaimReleased(const FTraceLog& Log)
	{
		std::map<std::string, int> Held;
		for (const FString& Line : Log.OfKind(TEXT("ResourceClaim")))
		{
			++Held[ClaimKey(Line)];
		}
		for (const FString& Line : Log.OfKind(TEXT("ResourceRelease")))
		{
			--Held[ClaimKey(Line)];
		}
		for (const auto& [Key, Count] : Held)
		{
			EXPECT_EQ(Count, 0) << "claims minus releases of " << Key;
		}
	}
}
