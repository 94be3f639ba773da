/*
 * Checks how objects are named, created, collected and extended by script classes, using two small
 * native classes. Strong handles and the Friend reference decide what a collection can reach, and
 * weak pointers taken beforehand tell afterwards what is gone; a raw pointer to an unrooted object
 * must not be followed once CollectGarbage has run. Script classes are registered by name and
 * Build returns null for a taken one, so the tests use different names. Scores and tunings are
 * chosen so that the result tells which implementation or which defaults ran.
 */
#include "CoreUObject.h"

#include <gtest/gtest.h>

namespace
{
	class UTestThing : public UObject
	{
		DECLARE_CLASS(UTestThing, UObject, CLASS_None)

	public:
		UTestThing() = default;

		// The key that ties both sides together: Score dispatches through it, and a script class
		// names it in Override.
		static inline const TNativeEvent<int32(const UTestThing&, int32)> ScoreEvent{TEXT("Score")};
		// A script override found for the object's class runs first choice; otherwise the member
		// pointer is used. It names a virtual method, so native subclasses are reached too:
		// Score(3) gives 4 here, but 30 on a script child of UTestAbstractThing.
		int32 Score(int32 Base) const { return ScoreEvent.Dispatch(*this, &ThisClass::Score_Implementation, Base); }
		virtual int32 Score_Implementation(int32 Base) const { return Base + 1; }

		// A raw pointer, known to the collector only because AddReferencedObjects reports it.
		UObject* Friend = nullptr;
		int32 Tuning = 0;

		// Reporting Friend does two jobs: it keeps the target alive, and it lets the collector set
		// the pointer to null when the target is marked as garbage. Without it the pointer would
		// dangle after a collection.
		void AddReferencedObjects(FReferenceCollector& Collector) override
		{
			Super::AddReferencedObjects(Collector);
			Collector.AddReferencedObject(Friend);
		}
	};

	class UTestAbstractThing : public UTestThing
	{
		DECLARE_CLASS(UTestAbstractThing, UTestThing, CLASS_Abstract)

	public:
		UTestAbstractThing() = default;
		int32 Score_Implementation(int32 Base) const override { return Base * 10; }
	};

	// Holds a string, so a copy needs the type's own copy operation and not just its bytes.
	struct FPayload
	{
		int32 Value = 0;
		FString Text;
	};
}

TEST(CoreUObject, ClassesAreNamedWithoutPrefixAndLiveInTheNativePackage)
{
	UClass* Class = UTestThing::StaticClass();
	EXPECT_EQ(Class->GetFName(), FName(TEXT("TestThing")));
	EXPECT_EQ(Class->GetPathName(), FString(TEXT("/Script/Native.TestThing")));
	EXPECT_EQ(Class->GetClass(), UClass::StaticClass());
	// Names compare without regard to case, so the lower-case spelling finds the same class.
	EXPECT_EQ(FindClassByName(FName(TEXT("testthing"))), Class);
	EXPECT_TRUE(UTestAbstractThing::StaticClass()->IsChildOf(Class));
	EXPECT_TRUE(Class->IsChildOf(UObject::StaticClass()));
	EXPECT_FALSE(Class->IsChildOf(UTestAbstractThing::StaticClass()));
	EXPECT_TRUE(Class->IsConcrete());
	EXPECT_FALSE(UTestAbstractThing::StaticClass()->IsConcrete());
}

TEST(CoreUObject, NewObjectNamesObjectsPerClassAndBuildsPathsFromTheOuterChain)
{
	UTestThing* First = NewObject<UTestThing>();
	UTestThing* Second = NewObject<UTestThing>();
	UTestThing* Inner = NewObject<UTestThing>(First);
	UTestThing* Deeper = NewObject<UTestThing>(Inner, UTestThing::StaticClass(), FName(TEXT("Leaf")));

	const FString FirstName = First->GetName();
	EXPECT_TRUE(FirstName.StartsWith(TEXT("TestThing_")));
	EXPECT_NE(FirstName, Second->GetName());
	EXPECT_EQ(First->GetPathName(), FString(TEXT("/Engine/Transient.")) + FirstName);
	// A dot follows the package, a colon marks the first step inside a top-level object, and
	// deeper steps use dots again, as in /Engine/Transient.First:Inner.Leaf.
	EXPECT_EQ(Inner->GetPathName(), First->GetPathName() + TEXT(":") + Inner->GetName());
	EXPECT_EQ(Deeper->GetPathName(), Inner->GetPathName() + TEXT(".Leaf"));
	EXPECT_EQ(First->GetOuter(), GetTransientPackage());

	// The appending form writes the same path after what the text holds, or the part below a stop outer.
	FString Appended(TEXT("at "));
	Deeper->GetPathName(nullptr, Appended);
	EXPECT_EQ(Appended, TEXT("at ") + Deeper->GetPathName());
	FString Relative;
	// The stop outer is left out together with the colon after it, so the text starts at Inner's
	// name.
	Deeper->GetPathName(First, Relative);
	EXPECT_EQ(Relative, Inner->GetName() + TEXT(".Leaf"));
}

TEST(CoreUObject, NewObjectRefusesAbstractAndUnrelatedClasses)
{
	EXPECT_EQ(NewObject<UTestThing>(GetTransientPackage(), UTestAbstractThing::StaticClass()), nullptr);
	// A package is an object as well, but not a UTestThing; the template type sets the bound for
	// the class passed in.
	EXPECT_EQ(NewObject<UTestThing>(GetTransientPackage(), UPackage::StaticClass()), nullptr);
	EXPECT_EQ(NewObject<UTestThing>(GetTransientPackage(), nullptr), nullptr);
}

TEST(CoreUObject, DefaultObjectsAreMadeOnDemandEvenForAbstractClasses)
{
	UObject* Default = UTestAbstractThing::StaticClass()->GetDefaultObject();
	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(Default, UTestAbstractThing::StaticClass()->GetDefaultObject());
	EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));
	EXPECT_EQ(Default->GetName(), FString(TEXT("Default__TestAbstractThing")));
	// Nothing in this test roots the default object, so its survival has to come from the object
	// system.
	CollectGarbage();
	EXPECT_EQ(GetDefault<UTestAbstractThing>(), Default) << "default objects survive collection";
}

TEST(CoreUObject, CollectorReclaimsUnreachableObjectsAndKeepsReferencedOnes)
{
	// The only strong handle. Kept hangs on it through Friend, Inner merely names Kept as its
	// outer, and the object behind WeakLoose has no link at all.
	TStrongObjectPtr<UTestThing> Root(NewObject<UTestThing>());
	UTestThing* Kept = NewObject<UTestThing>();
	Root->Friend = Kept;
	UTestThing* Inner = NewObject<UTestThing>(Kept); // an outer does not keep its inners alive
	FWeakObjectPtr WeakKept(Kept);
	FWeakObjectPtr WeakInner(Inner);
	FWeakObjectPtr WeakLoose(NewObject<UTestThing>());

	CollectGarbage();

	EXPECT_EQ(WeakKept.Get(), Kept);
	EXPECT_EQ(WeakInner.Get(), nullptr);
	EXPECT_EQ(WeakLoose.Get(), nullptr);
	EXPECT_EQ(WeakInner, WeakLoose) << "references that no longer resolve are equal";
	EXPECT_NE(WeakKept, WeakLoose);
}

TEST(CoreUObject, InnersKeepTheirOuterAlive)
{
	UTestThing* Outer = NewObject<UTestThing>();
	// Only the inner object is rooted. Its link to the outer counts as a reference, while the
	// opposite direction does not.
	TStrongObjectPtr<UTestThing> Inner(NewObject<UTestThing>(Outer));
	FWeakObjectPtr WeakOuter(Outer);
	CollectGarbage();
	EXPECT_EQ(WeakOuter.Get(), Outer);
}

TEST(CoreUObject, ReferenceCyclesWithoutRootsAreReclaimed)
{
	UTestThing* A = NewObject<UTestThing>();
	UTestThing* B = NewObject<UTestThing>();
	// Each object is referenced by the other, so counting references would keep both; tracing from
	// the roots reaches neither.
	A->Friend = B;
	B->Friend = A;
	FWeakObjectPtr WeakA(A);
	FWeakObjectPtr WeakB(B);
	CollectGarbage();
	EXPECT_FALSE(WeakA.IsValid());
	EXPECT_FALSE(WeakB.IsValid());
}

TEST(CoreUObject, GarbageStopsResolvingAtOnceAndReferencesToItAreCleared)
{
	TStrongObjectPtr<UTestThing> Holder(NewObject<UTestThing>());
	UTestThing* Doomed = NewObject<UTestThing>();
	Holder->Friend = Doomed;
	FWeakObjectPtr Weak(Doomed);

	// The mark acts before any collection. The memory stays until CollectGarbage runs, which is
	// why Doomed can still be passed to IsValid.
	Doomed->MarkAsGarbage();
	EXPECT_FALSE(IsValid(Doomed));
	EXPECT_FALSE(IsValid(nullptr));
	EXPECT_EQ(Weak.Get(), nullptr);

	CollectGarbage();
	// Holder is rooted and reports Friend, yet the garbage mark outweighs the reference: the
	// pointer is cleared instead of keeping its target.
	EXPECT_EQ(Holder->Friend, nullptr);
}

TEST(CoreUObject, AReclaimedSlotGoesToANewObjectThatOldWeakReferencesDoNotReach)
{
	// Clears leftovers of earlier tests, so that the next collection frees Old's slot last. Other
	// objects freed along with it could put a different slot first in line.
	CollectGarbage();
	UTestThing* Old = NewObject<UTestThing>();
	const int32 Slot = Old->GetUniqueID();
	// Read now, because Old may not be touched after the collection.
	const int32 OldSerial = Old->GetSerialNumber();
	FWeakObjectPtr WeakOld(Old);
	CollectGarbage();

	// Has to be the first object made after the collection, or another one would take the slot.
	UTestThing* New = NewObject<UTestThing>();
	TStrongObjectPtr<UTestThing> Keep(New);
	ASSERT_EQ(New->GetUniqueID(), Slot) << "the slot freed last is handed out first";
	// Both objects share a slot index, so the serial number is what keeps WeakOld from resolving
	// to New.
	EXPECT_NE(New->GetSerialNumber(), OldSerial);
	EXPECT_EQ(WeakOld.Get(), nullptr);
	EXPECT_EQ(FWeakObjectPtr(New).Get(), New);
}

TEST(CoreUObject, GarbageMarkKeepsSlotAndFlagsAndARootedObjectOutlivesIt)
{
	UTestThing* Object = NewObject<UTestThing>(GetTransientPackage(), UTestThing::StaticClass(), NAME_None, RF_Transient | RF_ArchetypeObject);
	const int32 Slot = Object->GetUniqueID();
	TStrongObjectPtr<UTestThing> Root(Object);
	TStrongObjectPtr<UTestThing> Holder(NewObject<UTestThing>());
	Holder->Friend = Object;

	Object->MarkAsGarbage();
	EXPECT_TRUE(Object->IsGarbage());
	EXPECT_EQ(Object->GetUniqueID(), Slot);
	// An exact comparison: neither the garbage mark nor the root may show up among the flags.
	EXPECT_EQ(Object->GetFlags(), RF_Transient | RF_ArchetypeObject);
	EXPECT_TRUE(Object->IsRooted());

	CollectGarbage();
	EXPECT_EQ(Holder->Friend, Object) << "a rooted object is neither reclaimed nor cleared from references";
	// Dropping the handle unroots the object but frees nothing yet, so it can still be queried
	// until the next collection.
	Root.Reset();
	EXPECT_FALSE(Object->IsRooted());
	CollectGarbage();
	EXPECT_EQ(Holder->Friend, nullptr);
}

TEST(CoreUObject, StrongHandlesNestAndReleaseOnReset)
{
	UTestThing* Object = NewObject<UTestThing>();
	FWeakObjectPtr Weak(Object);
	TStrongObjectPtr<UTestThing> First(Object);
	// The copy holds a root claim of its own. With a plain rooted flag and no count, First.Reset()
	// would release the object under Second.
	TStrongObjectPtr<UTestThing> Second = First;
	First.Reset();
	CollectGarbage();
	EXPECT_TRUE(Weak.IsValid());
	Second.Reset();
	CollectGarbage();
	EXPECT_FALSE(Weak.IsValid());
}

TEST(CoreUObject, ScriptClassesOverrideNativeEventsAndInheritThem)
{
	// The defaults put 5 into Tuning and the override reads it through Self, so Score(3) is 3 * 2
	// + 5 = 11.
	UClass* Script = FScriptClassBuilder(TEXT("ScoreTwice"), UTestThing::StaticClass())
						 .Override(UTestThing::ScoreEvent, [](const UTestThing& Self, int32 Base) { return Base * 2 + Self.Tuning; })
						 .Defaults<UTestThing>([](UTestThing& Thing) { Thing.Tuning = 5; })
						 .Build();
	ASSERT_NE(Script, nullptr);
	// Adds to what the parent's defaults left: 5 + 1 = 6, and the inherited override then gives 3
	// * 2 + 6 = 12. In the reverse order Tuning would end at 5.
	UClass* Child = FScriptClassBuilder(TEXT("ScoreTwiceChild"), Script).Defaults<UTestThing>([](UTestThing& Thing) { Thing.Tuning += 1; }).Build();
	ASSERT_NE(Child, nullptr);

	EXPECT_EQ(NewObject<UTestThing>()->Score(3), 4) << "native classes run the _Implementation";
	UTestThing* FromScript = NewObject<UTestThing>(GetTransientPackage(), Script);
	EXPECT_EQ(FromScript->Score(3), 11);
	UTestThing* FromChild = NewObject<UTestThing>(GetTransientPackage(), Child);
	EXPECT_EQ(FromChild->Tuning, 6) << "parents' defaults run first";
	EXPECT_EQ(FromChild->Score(3), 12);
	EXPECT_EQ(Child->GetDefaultObject<UTestThing>()->Tuning, 6);

	EXPECT_EQ(Script->GetFName(), FName(TEXT("ScoreTwice")));
	EXPECT_TRUE(FromChild->IsA(UTestThing::StaticClass()));
	EXPECT_TRUE(FromChild->GetName().StartsWith(TEXT("ScoreTwiceChild_")));
	// Building script classes must leave the native parent unchanged, while Child counts as
	// overridden through its parent alone.
	EXPECT_FALSE(UTestThing::StaticClass()->HasScriptOverrides());
	EXPECT_TRUE(Child->HasScriptOverrides());
}

TEST(CoreUObject, ScriptClassFlagsAreTheirOwn)
{
	UClass* Abstract = FScriptClassBuilder(TEXT("AbstractScriptThing"), UTestThing::StaticClass()).Flags(CLASS_Abstract).Build();
	UClass* Concrete = FScriptClassBuilder(TEXT("ConcreteFromAbstract"), Abstract).Build();
	UClass* Deprecated = FScriptClassBuilder(TEXT("DeprecatedThing"), UTestThing::StaticClass()).Flags(CLASS_Deprecated).Build();
	ASSERT_TRUE(Abstract && Concrete && Deprecated);
	EXPECT_FALSE(Abstract->IsConcrete());
	EXPECT_TRUE(Concrete->IsConcrete()) << "abstract is never inherited";
	EXPECT_FALSE(Deprecated->IsConcrete());
	EXPECT_EQ(NewObject<UTestThing>(GetTransientPackage(), Abstract), nullptr);
	EXPECT_NE(NewObject<UTestThing>(GetTransientPackage(), Concrete), nullptr);

	// Differs from the first class only in case, so this must come after that one was built.
	EXPECT_EQ(FScriptClassBuilder(TEXT("abstractscriptthing"), UTestThing::StaticClass()).Build(), nullptr) << "names are taken case-insensitively";
	EXPECT_EQ(FScriptClassBuilder(TEXT("NoParent"), nullptr).Build(), nullptr);
}

TEST(CoreUObject, ScriptOverrideOfAnAbstractNativeParentStillReachesItsImplementation)
{
	// With no override and no flags of its own, the class is concrete and Score falls through to
	// the native parent: 3 * 10 = 30.
	UClass* Script = FScriptClassBuilder(TEXT("ScriptOnAbstract"), UTestAbstractThing::StaticClass()).Build();
	ASSERT_NE(Script, nullptr);
	EXPECT_EQ(NewObject<UTestThing>(GetTransientPackage(), Script)->Score(3), 30);
}

TEST(CoreUObject, InstancedStructsCopyDeeply)
{
	FInstancedStruct Empty;
	EXPECT_FALSE(Empty.IsValid());
	EXPECT_EQ(Empty.GetPtr<FPayload>(), nullptr);

	FInstancedStruct Original = FInstancedStruct::Make(FPayload{7, FString(TEXT("seven"))});
	FInstancedStruct Copy = Original;
	// If the two shared one payload, Original would read 8 as well.
	Copy.GetMutablePtr<FPayload>()->Value = 8;
	EXPECT_EQ(Original.Get<FPayload>().Value, 7);
	EXPECT_EQ(Copy.Get<FPayload>().Value, 8);
	EXPECT_EQ(Copy.Get<FPayload>().Text, FString(TEXT("seven")));
	EXPECT_EQ(Copy.GetPtr<int32>(), nullptr) << "a payload is read only as its own type";
}
