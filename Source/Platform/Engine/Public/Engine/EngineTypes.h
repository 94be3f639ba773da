#pragma once

// Actor vocabulary: network roles and the reasons play ends.

#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"

/** The role this machine plays for an actor. */
enum ENetRole
{
	ROLE_None,
	ROLE_SimulatedProxy,
	ROLE_AutonomousProxy,
	ROLE_Authority,
	ROLE_MAX,
};

namespace EEndPlayReason
{
	enum Type
	{
		/** The actor or component was explicitly destroyed. */
		Destroyed,
		/** The world is being torn down for another one. */
		LevelTransition,
		/** Play in the editor ended. */
		EndPlayInEditor,
		/** The actor's level was removed from the world. */
		RemovedFromWorld,
		/** The application is shutting down. */
		Quit,
	};
}
