// The hosting service: one compiled definition per factory class, retired instances kept and ticked until their work is released, and the registry of live brain components.
#pragma once

#include "CoreUObject.h"
#include "Containers/Set.h"
#include "Subsystems/EngineSubsystem.h"
#include "Tickable.h"

class AActor;
class UBtDefinition;
class UBtInstance;
class UKX_BtComponent;

/**
 * "Pure CDO factory. Class defaults are immutable configuration; never retain actor/world data here."
 *
 * Used only through its class default object. Build is a native event; a usable factory overrides
 * it (natively or from script), declares the tree and compiles it before returning it.
 */
class UBtDefinitionFactory : public UObject
{
	DECLARE_CLASS(UBtDefinitionFactory, UObject, CLASS_Abstract)

public:
	UBtDefinitionFactory() = default;

	static inline const TNativeEvent<UBtDefinition*(const UBtDefinitionFactory&)> BuildEvent{TEXT("Build")};

	/** "Declaration only: do not read a world/actor or store mutable data on the CDO." Null off the game thread. */
	UBtDefinition* Build() const;

	/** Null: a factory without an override builds nothing. */
	virtual UBtDefinition* Build_Implementation() const;
};

/**
 * "Shares immutable definitions and retains cleanup after a component/actor ends play."
 *
 * One per engine. FindDefinition builds each factory's definition once and hands the same object
 * to every caller until InvalidateDefinitions; it never compiles and never keeps a failure.
 * Retired instances are stopped with OwnerInvalidated and ticked every frame until they own no
 * work, then reset and dropped. Only the game thread gets answers: elsewhere every operation
 * returns its neutral value and changes nothing.
 */
class UBtRuntimeSubsystem : public UEngineSubsystem, public FTickableGameObject
{
	DECLARE_CLASS(UBtRuntimeSubsystem, UEngineSubsystem, CLASS_None)

public:
	UBtRuntimeSubsystem() = default;

	/** The engine's runtime subsystem; null without an engine, after its subsystems shut down, or off the game thread. */
	static UBtRuntimeSubsystem* Get();

	/** The compiled definition of Factory, cached or freshly built; null with OutError set when there is none. */
	UBtDefinition* FindDefinition(TSubclassOf<UBtDefinitionFactory> Factory, FString& OutError);

	/** Stops an instance whose owner is going away and keeps it until its work is released. */
	void Retire(UBtInstance* Instance);

	void RegisterComponent(UKX_BtComponent* Component);
	/** Removes every entry equal to the component's weak reference, stale entries too when it no longer resolves. */
	void UnregisterComponent(UKX_BtComponent* Component);

	/** True while a retired instance of Owner still owns work or is executing. */
	bool HasPendingCleanup(const AActor* Owner) const;
	/** Number of retired instances not yet cleaned up. */
	int32 GetPendingCleanupCount() const;

	/** "Called only after an accepted script reload; failed compiles keep the existing definitions." */
	void InvalidateDefinitions();

	/** Drops the definitions, the registry and the retired instances as they are. */
	void Deinitialize() override;

	/** The cleanup tick: drives every retired instance, last retired first, and drops the ones left without work. */
	void Tick(float DeltaTime) override;
	/** Only while instances are retired: an idle subsystem costs its frame nothing. */
	bool IsTickable() const override { return !Retired.IsEmpty() && !IsTemplate(); }
	TStatId GetStatId() const override;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	/** Drops the entries that no longer resolve, keeping the order of the others. */
	void CompactRegistrations();
	/** Runs the factory's Build under the recursion guard and keeps the result only when it is compiled. */
	UBtDefinition* BuildDefinition(UClass* Factory, FString& OutError);

	/** Successful builds by factory class; only compiled, live definitions. */
	TMap<UClass*, UBtDefinition*> Definitions;
	/** Instances still owning work after their owner let them go, in the order of retirement. */
	TArray<UBtInstance*> Retired;
	/**
	 * Components that began play, in the order they registered; no two equal weak references.
	 * Unregistering a live component only clears its entry, so entries that no longer resolve are
	 * left behind until the array is compacted.
	 */
	TArray<TWeakObjectPtr<UKX_BtComponent>> RegisteredComponents;
	/**
	 * The entry of each registered live component, by the component's serial number, INDEX_NONE
	 * once it unregistered: registering and unregistering take constant time, and the slots are
	 * rebuilt with the entries when the array is compacted.
	 */
	TMap<int32, int32> RegisteredSlots;
	/** Entries cleared by unregistering since the last compaction. */
	int32 ClearedRegistrations = 0;
	/** Factories whose Build is on the call stack. */
	TSet<UClass*> BuildingFactories;
	/** Inside Tick. */
	bool bTicking = false;
};
