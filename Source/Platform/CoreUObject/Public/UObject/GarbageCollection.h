#pragma once

#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Templates/SubclassOf.h"
#include "UObject/Object.h"

#include <type_traits>

/**
 * Handed to AddReferencedObjects during a collection. Each reported reference keeps its target
 * alive; a reference to an object marked as garbage is cleared instead, so that no field is left
 * pointing at a reclaimed object.
 */
class FReferenceCollector
{
public:
	virtual ~FReferenceCollector() = default;

	template <typename T>
	void AddReferencedObject(T*& Object)
	{
		static_assert(std::is_base_of_v<UObject, std::remove_const_t<T>>, "only engine objects are collected");
		UObject* AsObject = const_cast<UObject*>(static_cast<const UObject*>(Object));
		HandleObjectReference(AsObject);
		if (AsObject == nullptr)
		{
			Object = nullptr;
		}
	}

	template <typename T>
	void AddReferencedObject(TSubclassOf<T>& Class)
	{
		UClass* Raw = Class.Get();
		AddReferencedObject(Raw);
		Class = Raw;
	}

	template <typename T>
	void AddReferencedObjects(TArray<T>& Objects)
	{
		for (T& Object : Objects)
		{
			AddReferencedObject(Object);
		}
	}

	template <typename K, typename T>
	void AddReferencedObjects(TMap<K, T*>& Objects)
	{
		for (auto& Pair : Objects)
		{
			AddReferencedObject(Pair.Value);
		}
	}

protected:
	/** Marks the target reachable; sets Object to null when the target is garbage. */
	virtual void HandleObjectReference(UObject*& Object) = 0;
};

/**
 * Reclaims every object that no root, strong handle or reported reference reaches. Objects marked
 * as garbage are reclaimed even when referenced (their references are cleared) unless rooted.
 * Returns the number of objects destroyed.
 */
int32 CollectGarbage();

/** Number of objects currently alive in the object array (classes and packages included). */
int32 GetNumLiveObjects();
