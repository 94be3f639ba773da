// The display rules shared by the terminal text and the page's data.

#include "InspectDisplay.h"

// Decides which fields of a node or record mean anything at the moment, returning nothing for a
// result or exit reason before completion, or a reason on a non-exit record, so that callers need
// no rules of their own.
std::optional<EBtResult> InspectDisplay::ShownResult(const FBtDebugNode& Node)
{
	return Node.Phase == EBtPhase::Complete ? std::optional<EBtResult>(Node.Result) : std::nullopt;
}

std::optional<EBtExitReason> InspectDisplay::ShownExit(const FBtDebugNode& Node)
{
	return Node.Phase == EBtPhase::Complete ? std::optional<EBtExitReason>(Node.ExitReason) : std::nullopt;
}

std::optional<EBtExitReason> InspectDisplay::ShownReason(const FBtTraceEvent& Event)
{
	return Event.Kind == EBtTraceKind::Exit ? std::optional<EBtExitReason>(Event.Reason) : std::nullopt;
}

std::optional<FString> InspectDisplay::HeldResource(const FBtDebugNode& Node)
{
	return Node.Resource.IsEmpty() || Node.Resource == TEXT("None") ? std::nullopt : std::optional<FString>(Node.Resource);
}

std::string InspectDisplay::ShortClassName(const FString& ClassPath)
{
	const std::string Path = ClassPath.ToUTF8();
	const size_t Cut = Path.find_last_of("./");
	// A path without either separator is returned whole; one that ends in a separator gives an
	// empty name.
	return Cut == std::string::npos ? Path : Path.substr(Cut + 1);
}
