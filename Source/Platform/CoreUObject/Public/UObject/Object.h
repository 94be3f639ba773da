#pragma once

#include "CoreTypes.h"
#include "Containers/String.h"
#include "UObject/NameTypes.h"
#include "UObject/ObjectMacros.h"

class FReferenceCollector;
class UClass;
class UWorld;

/**
 * The base of every engine object. Objects are created with NewObject, live in the global object
 * array and are reclaimed by CollectGarbage once no root, strong handle or reported reference
 * reaches them. Classes report their object references by overriding AddReferencedObjects.
 */
class UObject
{
public:
	using ThisClass = UObject;
	static UClass* StaticClass();

	UObject();
	virtual ~UObject();

	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	UClass* GetClass() const { return ClassPrivate; }
	UObject* GetOuter() const { return OuterPrivate; }
	FName GetFName() const { return NamePrivate; }
	FString GetName() const { return NamePrivate.ToString(); }

	/** Package, then the outer chain and the object name: "/Engine/Transient.BtIntProvider_0". */
	FString GetPathName() const;
	/**
	 * Appends the path name to ResultString, up to (not including) StopOuter; null gives the full
	 * path. Builds into the caller's text, so a reused text needs no new storage.
	 */
	void GetPathName(const UObject* StopOuter, FString& ResultString) const;

	bool IsA(const UClass* SomeBase) const;
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	EObjectFlags GetFlags() const { return EObjectFlags(FlagsPrivate); }
	bool HasAnyFlags(EObjectFlags Flags) const { return (uint32(FlagsPrivate) & uint32(Flags)) != 0; }
	bool IsTemplate() const { return HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject); }

	/** Marks the object as garbage: it stops resolving through weak references and IsValid. */
	void MarkAsGarbage();
	bool IsGarbage() const { return bGarbage != 0; }

	/** Keeps the object alive until RemoveFromRoot; calls nest. */
	void AddToRoot() const;
	void RemoveFromRoot() const;
	bool IsRooted() const;

	/** Index of the object's slot in the global object array; reused once the object is reclaimed. */
	int32 GetUniqueID() const { return int32(InternalIndex); }
	/** Number given to this object at creation; never given to another object of this process. */
	int32 GetSerialNumber() const;

	/** The world this object lives in; by default the outer's. */
	virtual UWorld* GetWorld() const;

	/** Reports the object references this class holds. Overrides must call Super. */
	virtual void AddReferencedObjects(FReferenceCollector& Collector);

private:
	friend class FUObjectArray;
	friend struct CoreUObject::Private::FClassAccess;

	UClass* ClassPrivate = nullptr;
	UObject* OuterPrivate = nullptr;
	FName NamePrivate;
	// The slot, the flags and the garbage mark share one word, so the fields end at 36 bytes and a
	// derived class's first 4-byte field fills the rest of the 40th instead of starting after it.
	/** Index of the object's slot; set once, when the object takes it. */
	uint32 InternalIndex : ObjectIndexBits = 0;
	/** The EObjectFlags, all of which fit here. */
	uint32 FlagsPrivate : ObjectFlagBits = RF_NoFlags;
	uint32 bGarbage : 1 = 0;
};

/** Null and garbage objects count as missing. */
inline bool IsValid(const UObject* Object)
{
	return Object != nullptr && !Object->IsGarbage();
}
