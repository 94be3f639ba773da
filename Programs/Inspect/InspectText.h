#pragma once

// The terminal forms of a snapshot: the indented outline of its tree and its one-line timeline entry.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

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
	/** Seconds with three decimals and the unit: "0.150 s". */
	std::string Seconds(double Value);
	/**
	 * A text from the trace as the terminal may get it: C0 and C1 control characters and DEL are
	 * written as escapes ("\n", "\x1b", "\u009b"), everything else as it is. Every text of a
	 * trace passes through here, or through Quoted, before it is printed.
	 */
	std::string Printable(std::string_view Utf8);
	std::string Printable(const FString& Text);
	/** Printable text in double quotes, with quotes and backslashes escaped too. */
	std::string Quoted(std::string_view Utf8);
	std::string Quoted(const FString& Text);

	/**
	 * The snapshot's header and then one line per node record, indented by depth, each followed by
	 * the node's decisions and observations of the snapshot's tick and its recorded values and timers.
	 * The header gives the world's time beside the instance's own when the trace recorded it.
	 */
	std::string Outline(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style, const std::optional<double>& WorldTime = std::nullopt);

	/**
	 * One line: tick, game time, instance state, root result, and the nodes that entered, exited
	 * (with reason), were cancelled or faulted, and the decisions taken in that tick.
	 */
	std::string TimelineLine(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style);
}
