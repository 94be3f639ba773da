#pragma once

// JSON forms of snapshots, named after the snapshot's own members, for the export and the page.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"
#include "Debug/BtSnapshotReader.h"

#include <nlohmann/json.hpp>

#include <string>

namespace InspectJson
{
	using FJson = nlohmann::ordered_json;

	/**
	 * Every member of the snapshot under its own name; enumerations as their value names, GUIDs
	 * as 32 hex digits, non-finite numbers as null. "Packet" adds the stream's packet info.
	 */
	FJson Snapshot(const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info);
	/** The header members only: everything but Nodes and Events. */
	FJson SnapshotHeader(const FBtDebugSnapshot& Snapshot);
	/** The members of a node that describe its occurrence and never change from tick to tick. */
	FJson NodeDescription(const FBtDebugNode& Node);
	/** The members of a node captured at each tick: phase, result, lists and the rest. */
	FJson NodeState(const FBtDebugNode& Node);
	FJson TraceEvent(const FBtTraceEvent& Event);

	/** Compact text; invalid UTF-8 (none is expected) is replaced rather than thrown on. */
	std::string Dump(const FJson& Value);
	/**
	 * Dump for the inside of an HTML script element: '<', '>', '&' and the line separators
	 * U+2028/U+2029 are written as \u escapes, so no text from the trace can close the element.
	 */
	std::string DumpForScript(const FJson& Value);
}
