#pragma once

#include "Containers/Array.h"
#include "UObject/Object.h"

#include <any>
#include <functional>

/**
 * A class of engine objects. Native classes are made by DECLARE_CLASS; script classes are defined
 * at run time by FScriptClassBuilder and derive from a native class or from another script class.
 */
class UClass : public UObject
{
public:
	using Super = UObject;
	using ThisClass = UClass;
	/** The class of classes; made together with UObject's class when the object system boots. */
	static UClass* StaticClass();

	UClass() = default;

	UClass* GetSuperClass() const { return SuperClass; }
	EClassFlags GetClassFlags() const { return ClassFlags; }
	bool HasAnyClassFlags(EClassFlags Flags) const { return (uint32(ClassFlags) & uint32(Flags)) != 0; }
	void AddClassFlags(EClassFlags Flags) { ClassFlags |= Flags; }
	void ClearClassFlags(EClassFlags Flags) { ClassFlags = ClassFlags & ~Flags; }

	/** True for this class and every class derived from SomeBase (SomeBase itself included). */
	bool IsChildOf(const UClass* SomeBase) const;
	template <typename T>
	bool IsChildOf() const
	{
		return IsChildOf(T::StaticClass());
	}

	/** Neither abstract, deprecated nor superseded by a newer version. */
	bool IsConcrete() const { return !HasAnyClassFlags(CLASS_Abstract | CLASS_Deprecated | CLASS_NewerVersionExists); }

	bool IsNative() const { return HasAnyClassFlags(CLASS_Native); }

	/** The class default object, created on first request. */
	UObject* GetDefaultObject() const;
	template <typename T>
	T* GetDefaultObject() const;

	/** True when this class (or a script ancestor) overrides at least one native event. */
	bool HasScriptOverrides() const { return bHasScriptOverrides; }

	/** The script override stored for an event slot, or null. */
	const std::any* FindScriptOverride(int32 EventSlot) const
	{
		return EventSlot < ScriptOverrides.Num() && ScriptOverrides[EventSlot].has_value() ? &ScriptOverrides[EventSlot] : nullptr;
	}

	/** Next number for an automatically named object of this class. */
	int32 TakeUniqueNameNumber() { return UniqueNameCounter++; }

private:
	friend class FScriptClassBuilder;
	friend struct CoreUObject::Private::FClassAccess;

	UClass* SuperClass = nullptr;
	EClassFlags ClassFlags = CLASS_None;
	CoreUObject::Private::FNativeConstructor NativeConstructor = nullptr;
	mutable UObject* DefaultObject = nullptr;
	int32 UniqueNameCounter = 0;

	bool bHasScriptOverrides = false;
	/** Indexed by event slot (see TNativeEvent); empty slots fall back to the native implementation. */
	TArray<std::any> ScriptOverrides;
	/** Run on every new object of a script class, parents first, after native construction. */
	TArray<std::function<void(UObject&)>> ScriptDefaults;
};

template <typename T>
T* Cast(UObject* Object)
{
	return Object != nullptr && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
}

template <typename T>
const T* Cast(const UObject* Object)
{
	return Object != nullptr && Object->IsA(T::StaticClass()) ? static_cast<const T*>(Object) : nullptr;
}

template <typename T>
T* CastChecked(UObject* Object)
{
	T* Result = Cast<T>(Object);
	check(Result != nullptr || Object == nullptr);
	return Result;
}

template <typename T>
T* UClass::GetDefaultObject() const
{
	return Cast<T>(GetDefaultObject());
}

template <typename T>
T* GetMutableDefault()
{
	return T::StaticClass()->template GetDefaultObject<T>();
}

template <typename T>
const T* GetDefault()
{
	return GetMutableDefault<T>();
}
