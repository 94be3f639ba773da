#pragma once

#include "UObject/Object.h"

/** A top-level container of objects; its name starts the path names of everything inside it. */
class UPackage : public UObject
{
public:
	using Super = UObject;
	using ThisClass = UPackage;
	/** Made when the object system boots, with UObject's and UClass's classes. */
	static UClass* StaticClass();

	UPackage() = default;
};

/** The package of objects that are never saved: declarations, instances, contexts, constants. */
UPackage* GetTransientPackage();

/** The package that holds the native classes. */
UPackage* GetNativeClassPackage();

/** The package that holds script classes. */
UPackage* GetScriptClassPackage();
