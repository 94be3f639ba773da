// The brain component's messages and reasons; each text is written here once.
#pragma once

#include "CoreMinimal.h"

namespace BtHostingMessages
{
	inline const TCHAR* const BadElapsedTime = TEXT("Advance requires finite nonnegative elapsed game time.");
	inline const TCHAR* const ConfigurationRefused = TEXT("Configuration requires authority, this owner and a non-reentrant call.");
	inline const TCHAR* const ContextFactoryRejected = TEXT("Context factory rejected the owner.");
	inline const TCHAR* const FactoriesRequired = TEXT("Valid definition/context factories and runtime subsystem are required.");
	inline const TCHAR* const BuildPrerequisitesMissing = TEXT("Missing definition/context factory or runtime subsystem.");
	inline const TCHAR* const ForeignContext = TEXT("Context factory returned null or a foreign owner.");
	inline const TCHAR* const CannotRebuildConfigured = TEXT("Cannot rebuild a directly configured definition; configure a new definition or a factory.");

	/** The pause reason of a finished debugger step. */
	inline const TCHAR* const DebugStepComplete = TEXT("Debugger step complete");
	/** The stop reason of Cleanup. */
	inline const TCHAR* const CleanupReason = TEXT("Cleanup");
}
