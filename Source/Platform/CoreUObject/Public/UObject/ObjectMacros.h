#pragma once

#include "CoreTypes.h"

#include <type_traits>

/** Flags of one object. */
enum EObjectFlags : uint32
{
	RF_NoFlags = 0,
	RF_Public = 1u << 0,
	RF_Transient = 1u << 1,
	RF_ClassDefaultObject = 1u << 2,
	RF_ArchetypeObject = 1u << 3,
};

/** Bits an object keeps its flags in: every flag above fits. */
inline constexpr uint32 ObjectFlagBits = 4;
static_assert(uint32(RF_ArchetypeObject) < (1u << ObjectFlagBits));
/** Bits of an object's slot index: at most 2^27 (134 million) objects live at once. */
inline constexpr uint32 ObjectIndexBits = 27;

inline EObjectFlags operator|(EObjectFlags A, EObjectFlags B) { return EObjectFlags(uint32(A) | uint32(B)); }
inline EObjectFlags& operator|=(EObjectFlags& A, EObjectFlags B) { return A = A | B; }

/** Flags of one class. Abstract, deprecated and superseded classes are not concrete. */
enum EClassFlags : uint32
{
	CLASS_None = 0,
	CLASS_Abstract = 1u << 0,
	CLASS_Deprecated = 1u << 1,
	CLASS_NewerVersionExists = 1u << 2,
	CLASS_Native = 1u << 3,
	CLASS_Transient = 1u << 4,
	/** Class-level flags a script class takes over from its parent. Abstract is never inherited. */
	CLASS_Inherit = CLASS_Transient,
};

inline EClassFlags operator|(EClassFlags A, EClassFlags B) { return EClassFlags(uint32(A) | uint32(B)); }
inline EClassFlags& operator|=(EClassFlags& A, EClassFlags B) { return A = A | B; }
inline EClassFlags operator&(EClassFlags A, EClassFlags B) { return EClassFlags(uint32(A) & uint32(B)); }
inline EClassFlags operator~(EClassFlags A) { return EClassFlags(~uint32(A)); }

class UClass;
class UObject;

/**
 * Declares the class boilerplate of a native engine object class: its UClass, the Super alias and
 * the native constructor the object system calls. Flags are EClassFlags (use CLASS_None or
 * CLASS_Abstract). The prefix letter of the C++ name is dropped for the class name
 * (UBtIntProvider -> "BtIntProvider").
 */
#define DECLARE_CLASS(TClass, TSuperClass, TFlags)                                                        \
public:                                                                                                   \
	using Super = TSuperClass;                                                                            \
	using ThisClass = TClass;                                                                             \
	static UClass* StaticClass()                                                                          \
	{                                                                                                     \
		static UClass* const Class = ::CoreUObject::Private::RegisterNativeClass(                         \
			TEXT(#TClass), TSuperClass::StaticClass(), EClassFlags(TFlags),                               \
			[]() -> UObject* { return new TClass(); });                                                   \
		return Class;                                                                                     \
	}                                                                                                     \
                                                                                                          \
private:

namespace CoreUObject::Private
{
	using FNativeConstructor = UObject* (*)();
	struct FClassAccess;
	UClass* RegisterNativeClass(const TCHAR* CppName, UClass* SuperClass, EClassFlags Flags, FNativeConstructor Constructor);
}
