#pragma once

// The terminal forms of snapshots: the indented outline of a tree, the timeline of changes, and lines fitted to a width.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

/** Terminal colors for phases and results; with color off every text passes unchanged. */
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

	/**
	 * The line cut into lines of at most Width columns, each continued with the line's own
	 * indentation and four spaces more; it breaks after ", " or at two spaces where it can and
	 * within a word only where it must. Escape sequences take no column and a UTF-8 character
	 * one. Width 0 keeps the line whole.
	 */
	std::string Wrap(const std::string& Line, size_t Width);

	/**
	 * What changed, snapshot by snapshot: tick, game time, state and root result, then the nodes
	 * that entered, exited (with result and reason), were cancelled or faulted, and the decisions
	 * whose answer differs from the tick before (or that the tick before did not take); entry and
	 * continuation checks ask one question, so a running node that keeps the answer it entered with
	 * is not named again. Snapshots in a row that say the same are folded into one line for all their ticks.
	 */
	class FTimeline
	{
	public:
		explicit FTimeline(const FInspectStyle& InStyle) : Style(InStyle) {}

		/** Takes the next snapshot; returns the lines that it completed. */
		std::vector<std::string> Add(const FBtDebugSnapshot& Snapshot);
		/** The lines still held. */
		std::vector<std::string> Finish();

	private:
		/** A decision by node, question and detail (ignoring case, as the debug records compare). */
		using FDecisionKey = std::tuple<int32, EBtTraceKind, std::string>;

		std::string Fold() const;

		FInspectStyle Style;
		std::map<FDecisionKey, EBtResult> LastDecisions;
		/** The run of snapshots that say the same: its text after tick and time, and its ends. */
		std::string Said;
		int64 Count = 0;
		int64 FirstTick = 0;
		int64 LastTick = 0;
		double FirstTime = 0.0;
		double LastTime = 0.0;
	};
}
