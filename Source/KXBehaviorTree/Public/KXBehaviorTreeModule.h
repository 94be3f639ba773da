// The module's start-up and shutdown.
#pragma once

#include "CoreMinimal.h"

class FTraceChannel;
class IConsoleVariable;

/**
 * The module's start-up entry: registers the trace channel the snapshot stream uses and the
 * console variable that filters it.
 */
class FKXBehaviorTreeModule : public IModuleInterface
{
public:
	static constexpr const TCHAR* TraceChannelName = TEXT("KXBehaviorTreeChannel");
	static constexpr const TCHAR* TraceFilterVariableName = TEXT("bt.Trace.Filter");
	static constexpr const TCHAR* TraceFilterHelp =
		TEXT("Only emit BT snapshots whose owner/component path contains this text. Empty records all instances.");

	void StartupModule() override;
	void ShutdownModule() override;
};

/**
 * Defined beside the module's registration. A build that links the module's archive without its
 * CMake target passes the linker "--undefined=KXBehaviorTreeModuleStartupAnchor" (the target does
 * that itself), or the unreferenced start-up object is dropped and the module never starts.
 */
extern "C" void KXBehaviorTreeModuleStartupAnchor();
