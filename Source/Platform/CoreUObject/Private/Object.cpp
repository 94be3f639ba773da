/*
 * Implements the life of engine objects, from the table that numbers them to the collector that
 * deletes them. StaticConstructObject settles class, outer and name, then leaves them in a
 * thread-local initializer that UObject's constructor picks up while it claims a slot in
 * FUObjectArray; the destructor gives the slot back. The object, class and package classes need
 * one another to exist, so they are built first and patched together, and later native and script
 * classes build on them. Collection marks from the rooted slots through outers and reported
 * references, then deletes what was not reached.
 */
#include "UObject/Object.h"

#include "HAL/GameThread.h"
#include "UObject/Class.h"
#include "UObject/GarbageCollection.h"
#include "UObject/NativeEvent.h"
#include "UObject/Package.h"
#include "UObject/ScriptClass.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtr.h"

#include <atomic>
#include <bit>

// Reuses the most recently freed slot before growing, so indices stay dense and NumSlots counts
// slots ever opened, not live objects.
int32 FUObjectArray::Allocate(UObject* Object)
{
	int32 Index;
	if (!FreeIndices.IsEmpty())
	{
		Index = FreeIndices.Pop();
	}
	else
	{
		// Equality means that the existing chunks are full. It also holds at the start, 0 == 0,
		// which creates the first chunk.
		if (NumSlots == Chunks.Num() * SlotsPerChunk)
		{
			Chunks.Add(std::make_unique<FChunk>());
		}
		checkf(NumSlots < (1 << ObjectIndexBits), "too many live objects for the object array");
		Index = NumSlots++;
	}
	ObjectAt(Index) = Object;
	// Each allocation takes a new serial number, so a weak pointer that recorded the index and the
	// old number can tell a reused slot from the object it named.
	ChunkOf(Index).SerialNumbers[Index & (SlotsPerChunk - 1)] = NextSerialNumber++;
	++NumLive;
	return Index;
}

// Roots nest. The first call sets the slot's bit and later ones are counted aside: three calls
// leave the bit set and a count of 2. Three RemoveRoot calls then take the count to 1, drop the
// entry, and finally clear the bit.
void FUObjectArray::AddRoot(int32 Index)
{
	if (IsRooted(Index))
	{
		++NestedRootCounts.FindOrAdd(Index);
		return;
	}
	const int32 Offset = Index & (SlotsPerChunk - 1);
	// Offset 70, for example, is bit 6 of word 1.
	ChunkOf(Index).RootedBits[Offset / 64] |= uint64(1) << (Offset % 64);
}

void FUObjectArray::RemoveRoot(int32 Index)
{
	check(IsRooted(Index));
	if (int32* const Nested = NestedRootCounts.Find(Index))
	{
		if (--*Nested == 0)
		{
			// The entry has to go at zero: RemoveRoot takes a present entry as a nested root and
			// would count below zero instead of ever clearing the bit.
			NestedRootCounts.Remove(Index);
		}
		return;
	}
	const int32 Offset = Index & (SlotsPerChunk - 1);
	ChunkOf(Index).RootedBits[Offset / 64] &= ~(uint64(1) << (Offset % 64));
}

void FUObjectArray::Free(int32 Index)
{
	check(IsSlot(Index));
	// Only the collector destroys objects, and never a rooted one, so the slot has no root count to drop.
	checkf(!IsRooted(Index), "a rooted object was destroyed");
	// A null entry is how the collector's sweep recognizes an unused slot.
	ObjectAt(Index) = nullptr;
	ChunkOf(Index).SerialNumbers[Index & (SlotsPerChunk - 1)] = 0;
	FreeIndices.Add(Index);
	--NumLive;
}

namespace CoreUObject::Private
{
	/** Where construction of the next object comes from; read once by UObject's constructor. */
	struct FObjectInitializer
	{
		UClass* Class = nullptr;
		UObject* Outer = nullptr;
		FName Name;
		EObjectFlags Flags = RF_NoFlags;
	};

	// Carries the arguments past the derived constructors, which therefore need no parameters for
	// them. It points into the stack frame of Construct, so it is valid only until the base
	// constructor has read it.
	thread_local FObjectInitializer* GPendingInitializer = nullptr;

	struct FClassAccess
	{
		static UObject* Construct(FNativeConstructor Constructor, UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
		{
			FObjectInitializer Initializer{Class, Outer, Name, Flags};
			GPendingInitializer = &Initializer;
			UObject* Object = Constructor();
			// Still being set here would mean that the constructor function made no UObject.
			check(GPendingInitializer == nullptr);
			return Object;
		}

		static void Initialize(UObject& Object)
		{
			checkf(GPendingInitializer != nullptr, "engine objects must be created with NewObject");
			const FObjectInitializer& Initializer = *GPendingInitializer;
			// Cleared before derived members and constructor bodies run, so those can create
			// objects of their own through a fresh initializer. The reference above stays valid
			// because the initializer itself lives in Construct's frame.
			GPendingInitializer = nullptr;
			Object.ClassPrivate = Initializer.Class;
			Object.OuterPrivate = Initializer.Outer;
			Object.NamePrivate = Initializer.Name;
			checkf(uint32(Initializer.Flags) < (1u << ObjectFlagBits), "object flags must fit in their bits");
			Object.FlagsPrivate = uint32(Initializer.Flags);
			// From here the sweep can see the object, although its derived constructors have not
			// run. A collection must not happen before construction ends and something keeps the
			// object reachable.
			Object.InternalIndex = uint32(FUObjectArray::Get().Allocate(&Object));
		}

		static void SetClassAndOuter(UObject& Object, UClass* Class, UObject* Outer)
		{
			Object.ClassPrivate = Class;
			Object.OuterPrivate = Outer;
		}

		static void SetupClass(UClass& Class, UClass* SuperClass, EClassFlags Flags, FNativeConstructor Constructor)
		{
			Class.SuperClass = SuperClass;
			Class.ClassFlags = Flags;
			Class.NativeConstructor = Constructor;
		}

		static FNativeConstructor GetConstructor(const UClass& Class) { return Class.NativeConstructor; }

		// Runs in list order. Inherited entries come first, so where a parent and a child set the
		// same field, the child's value stays.
		static void ApplyScriptDefaults(const UClass& Class, UObject& Object)
		{
			for (const std::function<void(UObject&)>& Defaults : Class.ScriptDefaults)
			{
				Defaults(Object);
			}
		}

		// Takes a snapshot, because event dispatch looks only at the object's own class and does
		// not climb to parents. Overrides added to the parent afterwards do not reach the child.
		static void CopyScriptParts(UClass& Class, const UClass& Parent)
		{
			Class.ScriptOverrides = Parent.ScriptOverrides;
			Class.ScriptDefaults = Parent.ScriptDefaults;
			Class.bHasScriptOverrides = Parent.bHasScriptOverrides;
		}

		static void SetScriptOverride(UClass& Class, int32 Slot, std::any Override)
		{
			// Storing slot 5 in an empty table makes six entries; 0 to 4 hold no value, and
			// FindScriptOverride reports them as null.
			if (Class.ScriptOverrides.Num() <= Slot)
			{
				Class.ScriptOverrides.SetNum(Slot + 1);
			}
			Class.ScriptOverrides[Slot] = std::move(Override);
			Class.bHasScriptOverrides = true;
		}

		static void AddScriptDefaults(UClass& Class, std::function<void(UObject&)> Defaults) { Class.ScriptDefaults.Add(std::move(Defaults)); }
	};

	namespace
	{
		template <typename T>
		UObject* ConstructNative()
		{
			return new T();
		}

		struct FCoreClasses
		{
			UClass* ObjectClass = nullptr;
			UClass* ClassClass = nullptr;
			UClass* PackageClass = nullptr;
			UPackage* NativePackage = nullptr;
		};

		/** The classes of objects, classes and packages refer to one another, so they are made together. */
		FCoreClasses MakeCoreClasses()
		{
			FCoreClasses Core;
			// No class object exists yet, so this one starts with a null class and gets itself as
			// its class below. UClass::StaticClass() cannot be used in this function: it would
			// re-enter the static initialization that is running.
			Core.ClassClass = static_cast<UClass*>(FClassAccess::Construct(&ConstructNative<UClass>, nullptr, nullptr, FName(TEXT("Class")), RF_Public));
			Core.ObjectClass = static_cast<UClass*>(FClassAccess::Construct(&ConstructNative<UClass>, Core.ClassClass, nullptr, FName(TEXT("Object")), RF_Public));
			Core.PackageClass = static_cast<UClass*>(FClassAccess::Construct(&ConstructNative<UClass>, Core.ClassClass, nullptr, FName(TEXT("Package")), RF_Public));
			Core.NativePackage = static_cast<UPackage*>(FClassAccess::Construct(&ConstructNative<UPackage>, Core.PackageClass, nullptr, FName(TEXT("/Script/Native")), RF_Public));

			FClassAccess::SetupClass(*Core.ObjectClass, nullptr, CLASS_Native, &ConstructNative<UObject>);
			FClassAccess::SetupClass(*Core.ClassClass, Core.ObjectClass, CLASS_Native, &ConstructNative<UClass>);
			FClassAccess::SetupClass(*Core.PackageClass, Core.ObjectClass, CLASS_Native, &ConstructNative<UPackage>);
			for (UClass* Class : {Core.ObjectClass, Core.ClassClass, Core.PackageClass})
			{
				// Completes the links that could not be given at construction. With the package as
				// outer, the path of the first class becomes "/Script/Native.Object".
				FClassAccess::SetClassAndOuter(*Class, Core.ClassClass, Core.NativePackage);
				Class->AddToRoot();
			}
			Core.NativePackage->AddToRoot();
			return Core;
		}

		FCoreClasses& GetCoreClasses()
		{
			// Built on first use, so static initializers that register classes can rely on it
			// whatever order they run in.
			static FCoreClasses Core = MakeCoreClasses();
			return Core;
		}

		TMap<FName, UClass*>& GetClassesByName()
		{
			// The map is on the heap and is not destroyed with the statics, so lookups during
			// shutdown still work. The core classes are entered here because they do not pass
			// through RegisterNativeClass.
			static TMap<FName, UClass*>* const Classes = [] {
				auto* Map = new TMap<FName, UClass*>;
				const FCoreClasses& Core = GetCoreClasses();
				for (UClass* Class : {Core.ObjectClass, Core.ClassClass, Core.PackageClass})
				{
					Map->Add(Class->GetFName(), Class);
				}
				return Map;
			}();
			return *Classes;
		}

		UPackage* MakePackage(const TCHAR* Name)
		{
			UPackage* Package = static_cast<UPackage*>(
				FClassAccess::Construct(&ConstructNative<UPackage>, UPackage::StaticClass(), nullptr, FName(Name), RF_Public | RF_Transient));
			Package->AddToRoot();
			return Package;
		}
	}

	// CppName must hold at least the prefix letter. Unlike FScriptClassBuilder::Build, which
	// returns null for a name already taken, a duplicate here fails a check.
	UClass* RegisterNativeClass(const TCHAR* CppName, UClass* SuperClass, EClassFlags Flags, FNativeConstructor Constructor)
	{
		// The prefix letter (U, A) is not part of the class name.
		const FName Name(CppName + 1);
		UClass* Class = static_cast<UClass*>(
			FClassAccess::Construct(&ConstructNative<UClass>, UClass::StaticClass(), GetNativeClassPackage(), Name, RF_Public));
		FClassAccess::SetupClass(*Class, SuperClass, Flags | CLASS_Native, Constructor);
		Class->AddToRoot();
		checkf(!GetClassesByName().Contains(Name), "two classes share one name");
		GetClassesByName().Add(Name, Class);
		return Class;
	}

	// Numbers follow the order in which events are constructed, so a slot has meaning only within
	// one run and should not be saved.
	int32 AllocateNativeEventSlot()
	{
		static std::atomic<int32> NextSlot{0};
		return NextSlot++;
	}
}

using CoreUObject::Private::FClassAccess;

// --- UObject -------------------------------------------------------------------------------------

UClass* UObject::StaticClass()
{
	return CoreUObject::Private::GetCoreClasses().ObjectClass;
}

UClass* UClass::StaticClass()
{
	return CoreUObject::Private::GetCoreClasses().ClassClass;
}

UClass* UPackage::StaticClass()
{
	return CoreUObject::Private::GetCoreClasses().PackageClass;
}

UObject::UObject()
{
	FClassAccess::Initialize(*this);
}

UObject::~UObject()
{
	FUObjectArray::Get().Free(GetUniqueID());
}

FString UObject::GetPathName() const
{
	FString Path;
	GetPathName(nullptr, Path);
	return Path;
}

// Appends to ResultString, outermost name first, by recursing before adding its own. For C in B in
// A in package /P the result is "/P.A:B.C"; with A as StopOuter it is "B.C".
void UObject::GetPathName(const UObject* StopOuter, FString& ResultString) const
{
	if (this == StopOuter)
	{
		return;
	}
	if (OuterPrivate != nullptr && OuterPrivate != StopOuter)
	{
		OuterPrivate->GetPathName(StopOuter, ResultString);
		// A subobject of an object that sits directly in a package is written with ':'.
		const bool bSubobject = OuterPrivate->OuterPrivate != nullptr && OuterPrivate->OuterPrivate->OuterPrivate == nullptr;
		ResultString += bSubobject ? TEXT(':') : TEXT('.');
	}
	NamePrivate.AppendString(ResultString);
}

bool UObject::IsA(const UClass* SomeBase) const
{
	return ClassPrivate != nullptr && ClassPrivate->IsChildOf(SomeBase);
}

// Sets a flag and nothing more: the object stays usable until a collection clears the reported
// references to it and reclaims it.
void UObject::MarkAsGarbage()
{
	bGarbage = 1;
}

void UObject::AddToRoot() const
{
	FUObjectArray::Get().AddRoot(GetUniqueID());
}

void UObject::RemoveFromRoot() const
{
	FUObjectArray::Get().RemoveRoot(GetUniqueID());
}

int32 UObject::GetSerialNumber() const
{
	return FUObjectArray::Get().GetSerialNumber(GetUniqueID());
}

bool UObject::IsRooted() const
{
	return FUObjectArray::Get().IsRooted(GetUniqueID());
}

UWorld* UObject::GetWorld() const
{
	return OuterPrivate != nullptr ? OuterPrivate->GetWorld() : nullptr;
}

void UObject::AddReferencedObjects(FReferenceCollector&)
{
}

// --- UClass --------------------------------------------------------------------------------------

bool UClass::IsChildOf(const UClass* SomeBase) const
{
	// A null SomeBase gives false, since the walk ends before null is compared.
	for (const UClass* Class = this; Class != nullptr; Class = Class->SuperClass)
	{
		if (Class == SomeBase)
		{
			return true;
		}
	}
	return false;
}

UObject* UClass::GetDefaultObject() const
{
	if (DefaultObject == nullptr)
	{
		FString Name(TEXT("Default__"));
		Name += GetName();
		// The default-object flag lets abstract classes through StaticConstructObject.
		// DefaultObject is assigned after this returns, so a constructor must not ask for the
		// default object of the class being built.
		UObject* Object = StaticConstructObject(const_cast<UClass*>(this), GetOuter(), FName(Name), RF_ClassDefaultObject | RF_Public);
		// The cached pointer is not reported to the collector, so the root is what keeps the
		// default object alive.
		Object->AddToRoot();
		DefaultObject = Object;
	}
	return DefaultObject;
}

// --- Packages and construction -------------------------------------------------------------------

UPackage* GetNativeClassPackage()
{
	return CoreUObject::Private::GetCoreClasses().NativePackage;
}

UPackage* GetTransientPackage()
{
	static UPackage* const Package = CoreUObject::Private::MakePackage(TEXT("/Engine/Transient"));
	return Package;
}

UPackage* GetScriptClassPackage()
{
	static UPackage* const Package = CoreUObject::Private::MakePackage(TEXT("/Game/Scripts"));
	return Package;
}

// Returns null for a null class, and for an abstract one unless its default object is being made.
// A null Outer and an empty Name are filled in.
UObject* StaticConstructObject(UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
{
	if (Class == nullptr)
	{
		return nullptr;
	}
	const bool bDefaultObject = (uint32(Flags) & uint32(RF_ClassDefaultObject)) != 0;
	if (Class->HasAnyClassFlags(CLASS_Abstract) && !bDefaultObject)
	{
		return nullptr;
	}
	if (Outer == nullptr)
	{
		Outer = GetTransientPackage();
	}
	if (Name.IsNone())
	{
		// "<ClassName>_<N>", kept as a numbered name so that no text is built or interned per object.
		const FName ClassName = Class->GetFName();
		const int32 Unique = Class->TakeUniqueNameNumber();
		// The number is stored one higher because 0 means that a name has none: the first unnamed
		// Foo stores 1 and reads "Foo_0". A class whose own name already uses the number, such as
		// Foo_2, needs formatted text, "Foo_2_0".
		Name = ClassName.GetNumber() == 0 ? FName(ClassName, Unique + 1) : FName(FString::Printf(TEXT("%s_%d"), *Class->GetName(), Unique));
	}
	CoreUObject::Private::FNativeConstructor Constructor = FClassAccess::GetConstructor(*Class);
	check(Constructor != nullptr);
	UObject* Object = FClassAccess::Construct(Constructor, Class, Outer, Name, Flags);
	// Runs once the whole native object exists, so script defaults can replace values set by its
	// constructors.
	FClassAccess::ApplyScriptDefaults(*Class, *Object);
	return Object;
}

UClass* FindClassByName(FName Name)
{
	UClass* const* Class = CoreUObject::Private::GetClassesByName().Find(Name);
	return Class != nullptr ? *Class : nullptr;
}

// --- Script classes ------------------------------------------------------------------------------

FScriptClassBuilder::FScriptClassBuilder(const TCHAR* InName, UClass* InParent) : Name(InName), Parent(InParent)
{
}

FScriptClassBuilder& FScriptClassBuilder::Flags(EClassFlags InFlags)
{
	ClassFlags |= InFlags;
	return *this;
}

void FScriptClassBuilder::SetOverride(int32 Slot, std::any Override)
{
	Overrides.Emplace(Slot, std::move(Override));
}

void FScriptClassBuilder::AddDefaults(std::function<void(UObject&)> Defaults)
{
	DefaultsList.Add(std::move(Defaults));
}

// Failure returns null and leaves the collected overrides and defaults in the builder. After a
// success they have been moved out, and a second call returns null because the name is now
// registered.
UClass* FScriptClassBuilder::Build()
{
	if (Parent == nullptr || Name.IsNone() || FindClassByName(Name) != nullptr)
	{
		return nullptr;
	}
	UClass* Class = static_cast<UClass*>(FClassAccess::Construct(
		[]() -> UObject* { return new UClass(); }, UClass::StaticClass(), GetScriptClassPackage(), Name, RF_Public));
	const EClassFlags Inherited = Parent->GetClassFlags() & CLASS_Inherit;
	// Objects of a script class are built by the parent's constructor, so their C++ type is that
	// of the nearest native ancestor. CLASS_Native requested through Flags() is dropped.
	FClassAccess::SetupClass(*Class, Parent, Inherited | (ClassFlags & ~CLASS_Native), FClassAccess::GetConstructor(*Parent));
	// Must come before the builder's own entries, because it replaces both lists whole.
	FClassAccess::CopyScriptParts(*Class, *Parent);
	// When one slot was set twice, the later override wins.
	for (auto& [Slot, Override] : Overrides)
	{
		FClassAccess::SetScriptOverride(*Class, Slot, std::move(Override));
	}
	for (std::function<void(UObject&)>& Defaults : DefaultsList)
	{
		FClassAccess::AddScriptDefaults(*Class, std::move(Defaults));
	}
	Overrides.Empty();
	DefaultsList.Empty();
	// The collector does not mark an object's class, so without this root a class could be deleted
	// while objects of it live.
	Class->AddToRoot();
	CoreUObject::Private::GetClassesByName().Add(Name, Class);
	return Class;
}

// --- Weak references -----------------------------------------------------------------------------

void FWeakObjectPtr::Reset(const UObject* Object)
{
	if (Object == nullptr)
	{
		ObjectIndex = INDEX_NONE;
		ObjectSerialNumber = 0;
		return;
	}
	ObjectIndex = Object->GetUniqueID();
	ObjectSerialNumber = FUObjectArray::Get().GetSerialNumber(ObjectIndex);
}

bool FWeakObjectPtr::operator==(const FWeakObjectPtr& Other) const
{
	// Compares what both sides resolve to, so two references that resolve to null are equal
	// whatever they once named.
	return Get() == Other.Get();
}

// --- Garbage collection --------------------------------------------------------------------------

namespace
{
	// Marks with an explicit stack instead of recursion, so long reference chains cannot exhaust
	// the call stack. An object is pushed only when first marked, which makes cycles end.
	class FMarkingCollector final : public FReferenceCollector
	{
	public:
		// Sized once for the slots open at the start, so AddReferencedObjects must not create
		// objects during a collection.
		explicit FMarkingCollector(int32 NumSlots) { Reachable.Init(0, NumSlots); }

		void Mark(UObject* Object)
		{
			uint8& bReachable = Reachable[Object->GetUniqueID()];
			if (!bReachable)
			{
				bReachable = 1;
				Pending.Add(Object);
			}
		}
		bool IsReachable(int32 Index) const { return Reachable[Index] != 0; }

		void Drain()
		{
			while (!Pending.IsEmpty())
			{
				UObject* Object = Pending.Pop();
				if (UObject* Outer = Object->GetOuter())
				{
					// Marking the outer of each reached object keeps its whole outer chain alive,
					// so GetOuter() and path names remain usable.
					Mark(Outer);
				}
				Object->AddReferencedObjects(*this);
			}
		}

	protected:
		void HandleObjectReference(UObject*& Object) override
		{
			if (Object == nullptr)
			{
				return;
			}
			if (Object->IsGarbage() && !Object->IsRooted())
			{
				// AddReferencedObject carries this null back into the field that was reported. A
				// rooted object is exempt, since it survives the sweep and the reference stays
				// good.
				Object = nullptr;
				return;
			}
			Mark(Object);
		}

	private:
		/** One mark per slot: set once a root or a reported reference reaches the slot's object. */
		TArray<uint8> Reachable;
		TArray<UObject*> Pending;
	};
}

int32 FUObjectArray::CollectGarbage()
{
	FMarkingCollector Collector(NumSlots);
	// Roots in slot order.
	for (int32 ChunkIndex = 0; ChunkIndex < Chunks.Num(); ++ChunkIndex)
	{
		const FChunk& Chunk = *Chunks[ChunkIndex];
		for (int32 Word = 0; Word < SlotsPerChunk / 64; ++Word)
		{
			// Visits the set bits alone, as Bits & (Bits - 1) drops the lowest one. In word 1,
			// binary 10100 yields slots 66 and 68.
			for (uint64 Bits = Chunk.RootedBits[Word]; Bits != 0; Bits &= Bits - 1)
			{
				Collector.Mark(Chunk.Objects[Word * 64 + std::countr_zero(Bits)]);
			}
		}
	}
	Collector.Drain();

	// Listed first and deleted afterwards, because each destructor changes the table through Free.
	TArray<UObject*> Unreachable;
	for (int32 Index = 0; Index < NumSlots; ++Index)
	{
		UObject* const Object = ObjectAt(Index);
		if (Object != nullptr && !Collector.IsReachable(Index))
		{
			Unreachable.Add(Object);
		}
	}
	for (UObject* Object : Unreachable)
	{
		// Deletion follows slot order, not ownership, so a destructor must not touch other
		// unreachable objects: they may already be gone.
		delete Object;
	}
	return Unreachable.Num();
}

int32 CollectGarbage()
{
	return FUObjectArray::Get().CollectGarbage();
}

int32 GetNumLiveObjects()
{
	return FUObjectArray::Get().GetNumLive();
}

// A derived class's first 4-byte field sits inside the base's 40 bytes.
namespace
{
	struct FObjectWithOneField : UObject
	{
		int32 Field = 0;
	};
	// Stops the build if UObject grows into the padding that Field occupies; with 8-byte alignment
	// the size would then jump to 48.
	static_assert(sizeof(FObjectWithOneField) == 40);
}
