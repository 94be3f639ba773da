#pragma once

// The terminal forms of a snapshot: the indented outline of its tree and its one-line timeline entry.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"

#include <string>

/** Terminal colours for phases and results; with colour off every text passes unchanged. */
struct FInspectStyle
{
	bool bColor = false;

	std::string Phase(EBtPhase Phase) const;
	std::string Result(EBtResult Result) const;
	std::string State(EBtInstanceState State) const;
	std::string Dim(const std::string& Text) const;
	std::string Bold(const std::string& Text) const;
};

namespace InspectText
{
	std::string Utf8(const FString& Text);
	/** The name after the last '.' or '/' of a class path: "/Script/Game.StrikeTask" gives "StrikeTask". */
	std::string ShortClassName(const FString& ClassPath);
	/** Seconds with three decimals and the unit: "0.150 s". */
	std::string Seconds(double Value);
	/** A text in double quotes with quotes, backslashes and control characters escaped. */
	std::string Quoted(const FString& Text);

	/**
	 * The snapshot's header and then one line per node record, indented by depth, each followed by
	 * the node's decisions and observations of the snapshot's tick and its recorded values and timers.
	 */
	std::string Outline(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style);

	/**
	 * One line: tick, game time, instance state, root result, and the nodes that entered, exited
	 * (with reason), were cancelled or faulted, and the decisions taken in that tick.
	 */
	std::string TimelineLine(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style);
}
