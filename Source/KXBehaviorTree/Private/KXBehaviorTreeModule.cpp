// Module start-up and shutdown; the trace channel and the console variable live for the whole process.
#include "KXBehaviorTreeModule.h"

#include "HAL/IConsoleManager.h"
#include "Trace/Trace.h"

void FKXBehaviorTreeModule::StartupModule()
{
	FTraceChannels::Register(TraceChannelName);
	IConsoleManager::Get().RegisterConsoleVariable(TraceFilterVariableName, FString(), TraceFilterHelp);
}

void FKXBehaviorTreeModule::ShutdownModule()
{
	// The channel and the console variable live for the whole process; a restarted engine finds them again.
}

IMPLEMENT_MODULE(FKXBehaviorTreeModule, KXBehaviorTree);

// Nothing calls it: the module's link options name it as undefined, so that the linker keeps this
// object, and with it the registration above, in every program that links the module's archive.
extern "C" void KXBehaviorTreeModuleStartupAnchor()
{
}
