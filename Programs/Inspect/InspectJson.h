#pragma once

// JSON forms of snapshots, named after the snapshot's own members, for the export and the page.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"
#include "Debug/BtSnapshotReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace InspectJson
{
	using FJson = nlohmann::ordered_json;

	/**
	 * Appends the export's JSON text of the snapshot: every member under its own name, in
	 * declaration order; enumerations as their value names, GUIDs as 32 hex digits, non-finite
	 * numbers as null, texts escaped as Dump escapes them. "Packet" adds the stream's packet info.
	 */
	void AppendSnapshot(std::string& Out, const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info);
	/** The same as a document. */
	FJson Snapshot(const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info);

	/**
	 * The page's data: per instance its names, the description of its nodes (what never changes
	 * from tick to tick) once, and per snapshot only what changed since the snapshot before it
	 * (see Delta). Beside the members, the page gets what the inspector shows of them, so that it
	 * applies no rule of its own: "ShortClass" of a node's class, "ShownResult", "ShownExit" and
	 * "ShownResource" of a node state (empty when there is none to show), "ShownReason" of a
	 * record and "bTimer" of a value.
	 */
	class FPageData
	{
	public:
		bool Holds(const FGuid& Instance) const { return IndexOf.count(Instance) != 0; }
		size_t NumInstances() const { return Instances.size(); }
		/** Adds the snapshot to its instance, which is added when it is new. */
		void AddSnapshot(const FBtDebugSnapshot& Snapshot);
		/** The whole data; Source names the input, Note and Problems are shown when not empty. */
		FJson Finish(const std::string& Source, const std::string& Note, const std::string& Problems, size_t TraceInstances);

	private:
		struct FInstance
		{
			FJson Data;
			/** The page form of the instance's last snapshot, which the next one is told against. */
			FJson Last;
		};
		std::map<FGuid, size_t> IndexOf;
		std::vector<FInstance> Instances;
	};

	/**
	 * What turns Before into After, for values of one shape (snapshots of one instance):
	 *   - objects: the members whose values differ, each as the delta of its old value;
	 *   - arrays: {"D": n, "S": [[i, delta], ...], "L": n, "A": [item, ...]}, each part only when
	 *     needed: drop the first D items, change item i by its delta, cut to L items, then append
	 *     each item as the delta of the item before it (the first of an empty list whole). A list
	 *     that moved on as a window (the oldest records gone, new ones added) takes D and A only;
	 *   - anything else: After itself.
	 * The page applies it to rebuild the snapshot.
	 */
	FJson Delta(const FJson& Before, const FJson& After);

	/**
	 * Compact text; invalid UTF-8 (none is expected) is replaced rather than thrown on. Besides
	 * what JSON escapes, DEL and the C1 control characters are written as \u escapes, so that no
	 * text from a trace drives the terminal that shows the export.
	 */
	std::string Dump(const FJson& Value);
	/**
	 * Dump for the inside of an HTML script element: '<', '>', '&' and the line separators
	 * U+2028/U+2029 are written as \u escapes too, so no text from the trace can close the element.
	 */
	std::string DumpForScript(const FJson& Value);
}
