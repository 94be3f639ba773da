#pragma once

// What the inspector shows of a node and its records: the rules that the terminal and the page share.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"

#include <optional>
#include <string>

namespace InspectDisplay
{
	/** The node's result, which means something only once the node is complete (a node refused at entry included). */
	std::optional<EBtResult> ShownResult(const FBtDebugNode& Node);
	/** The reason of the node's last exit, which means something only once the node is complete. */
	std::optional<EBtExitReason> ShownExit(const FBtDebugNode& Node);
	/** A record's reason, which only an exit has. */
	std::optional<EBtExitReason> ShownReason(const FBtTraceEvent& Event);
	/** The resource the node holds, or nothing: a node that holds none records "None". */
	std::optional<FString> HeldResource(const FBtDebugNode& Node);
	/** The name after the last '.' or '/' of a class path, in UTF-8: "/Script/Game.StrikeTask" gives "StrikeTask". */
	std::string ShortClassName(const FString& ClassPath);
	/** An enumeration value's name, in UTF-8. */
	template <typename TEnum>
	std::string Name(TEnum Value)
	{
		return UEnum::GetValueName(Value).ToUTF8();
	}
}
