#pragma once

#include "UObject/Class.h"
#include "UObject/Package.h"

/**
 * Creates an object of Class (which must be T or derived from it, and concrete unless the object is
 * its class default object) inside Outer. A None name gives a unique name of the form
 * "<ClassName>_<N>". Returns null for a null, abstract or unrelated class.
 */
UObject* StaticConstructObject(UClass* Class, UObject* Outer, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags);

template <typename T>
T* NewObject(UObject* Outer, UClass* Class, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
	if (Class == nullptr || !Class->IsChildOf(T::StaticClass()))
	{
		return nullptr;
	}
	return static_cast<T*>(StaticConstructObject(Class, Outer, Name, Flags));
}

template <typename T>
T* NewObject(UObject* Outer = GetTransientPackage())
{
	return NewObject<T>(Outer, T::StaticClass());
}

/** Finds a class by name (native or script), or null. */
UClass* FindClassByName(FName Name);
