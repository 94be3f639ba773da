// The runtime subsystem: the cache holds only compiled definitions, and a retired instance leaves Retired only once it owns no work.
#include "BtRuntimeSubsystem.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "Engine/Engine.h"
#include "Hosting/BtRetiredWork.h"
#include "KX_BtComponent.h"
#include "Templates/GuardValue.h"

namespace
{
	const TCHAR* const ConcreteFactoryRequired = TEXT("A concrete definition factory is required.");
	const TCHAR* const RecursiveFactory = TEXT("Recursive definition factory invocation.");
	const TCHAR* const FactoryReturnedNull = TEXT("Definition factory returned null.");

	/** Keeps a factory in the building set for the length of its Build. */
	class FBuildingScope
	{
	public:
		FBuildingScope(TSet<UClass*>& InBuilding, UClass* InFactory) : Building(InBuilding), Factory(InFactory) { Building.Add(Factory); }
		~FBuildingScope() { Building.Remove(Factory); }

		FBuildingScope(const FBuildingScope&) = delete;
		FBuildingScope& operator=(const FBuildingScope&) = delete;

	private:
		TSet<UClass*>& Building;
		UClass* Factory;
	};
}

// --- Definition factory ------------------------------------------------------------------------

UBtDefinition* UBtDefinitionFactory::Build() const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	return BuildEvent.Dispatch(*this, &UBtDefinitionFactory::Build_Implementation);
}

UBtDefinition* UBtDefinitionFactory::Build_Implementation() const
{
	return nullptr;
}

// --- Definitions -------------------------------------------------------------------------------

UBtRuntimeSubsystem* UBtRuntimeSubsystem::Get()
{
	if (!IsInGameThread() || GEngine == nullptr)
	{
		return nullptr;
	}
	return GEngine->GetEngineSubsystem<UBtRuntimeSubsystem>();
}

UBtDefinition* UBtRuntimeSubsystem::FindDefinition(TSubclassOf<UBtDefinitionFactory> Factory, FString& OutError)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UClass* FactoryClass = Factory.Get();
	if (!Factory.IsValidSubclass() || !FactoryClass->IsConcrete())
	{
		OutError = ConcreteFactoryRequired;
		return nullptr;
	}
	// A cached definition is handed out without further checks.
	if (UBtDefinition* const* Cached = Definitions.Find(FactoryClass); Cached != nullptr && *Cached != nullptr)
	{
		return *Cached;
	}
	return BuildDefinition(FactoryClass, OutError);
}

UBtDefinition* UBtRuntimeSubsystem::BuildDefinition(UClass* Factory, FString& OutError)
{
	if (BuildingFactories.Contains(Factory))
	{
		OutError = RecursiveFactory;
		return nullptr;
	}
	UBtDefinition* Built = nullptr;
	{
		const FBuildingScope Building(BuildingFactories, Factory);
		Built = Factory->GetDefaultObject<UBtDefinitionFactory>()->Build();
	}
	if (Built == nullptr)
	{
		OutError = FactoryReturnedNull;
		return nullptr;
	}
	if (IsValid(Built) && Built->IsCompiled())
	{
		Definitions.Add(Factory, Built);
		return Built;
	}
	// Failures are not kept: the next request runs the factory again.
	OutError = Built->GetLastError();
	return nullptr;
}

void UBtRuntimeSubsystem::InvalidateDefinitions()
{
	if (!IsInGameThread())
	{
		return;
	}
	Definitions.Empty();
	// Components that register or unregister while they rebuild change the registry, not this copy.
	const TArray<TWeakObjectPtr<UKX_BtComponent>> Components = RegisteredComponents;
	for (const TWeakObjectPtr<UKX_BtComponent>& Component : Components)
	{
		if (UKX_BtComponent* Live = Component.Get())
		{
			Live->RebuildDefinition();
		}
	}
}

// --- Components --------------------------------------------------------------------------------

void UBtRuntimeSubsystem::RegisterComponent(UKX_BtComponent* Component)
{
	// A missing component would only match the stale entries. A live one equals only an entry
	// that names it, which its serial number finds.
	if (!IsInGameThread() || !IsValid(Component))
	{
		return;
	}
	const int32* Slot = RegisteredSlots.Find(Component->GetSerialNumber());
	if (Slot != nullptr && *Slot != INDEX_NONE)
	{
		return;
	}
	RegisteredSlots.Add(Component->GetSerialNumber(), RegisteredComponents.Add(TWeakObjectPtr<UKX_BtComponent>(Component)));
}

void UBtRuntimeSubsystem::UnregisterComponent(UKX_BtComponent* Component)
{
	if (!IsInGameThread())
	{
		return;
	}
	if (Component == nullptr)
	{
		// Equal to every entry that no longer resolves.
		CompactRegistrations();
		return;
	}
	// A component going away no longer resolves either: its own entry is cleared like a live one's,
	// and the other stale entries, which nothing reads, go with the next compaction. Its slot is
	// marked unused rather than removed, since the map's removal is linear.
	int32* Slot = RegisteredSlots.Find(Component->GetSerialNumber());
	if (Slot == nullptr || *Slot == INDEX_NONE)
	{
		return;
	}
	RegisteredComponents[*Slot].Reset();
	*Slot = INDEX_NONE;
	// Compacting once half the entries are cleared keeps both operations constant on average.
	if (++ClearedRegistrations > 32 && ClearedRegistrations * 2 > RegisteredComponents.Num())
	{
		CompactRegistrations();
	}
}

void UBtRuntimeSubsystem::CompactRegistrations()
{
	// Nothing removed leaves every entry where its slot says.
	if (RegisteredComponents.RemoveAll([](const TWeakObjectPtr<UKX_BtComponent>& Component) { return !Component.IsValid(); }) == 0)
	{
		return;
	}
	RegisteredSlots.Reset();
	for (int32 Index = 0; Index < RegisteredComponents.Num(); ++Index)
	{
		RegisteredSlots.Add(RegisteredComponents[Index].Get()->GetSerialNumber(), Index);
	}
	ClearedRegistrations = 0;
}

// --- Retired instances -------------------------------------------------------------------------

void UBtRuntimeSubsystem::Retire(UBtInstance* Instance)
{
	if (!IsInGameThread() || Instance == nullptr)
	{
		return;
	}
	Instance->Stop(EBtExitReason::OwnerInvalidated);
	if (!Instance->HasActiveWork() && !Instance->IsUpdating())
	{
		Instance->Reset();
		return;
	}
	Retired.AddUnique(Instance);
}

bool UBtRuntimeSubsystem::HasPendingCleanup(const AActor* Owner) const
{
	if (!IsInGameThread())
	{
		return false;
	}
	for (const UBtInstance* Instance : Retired)
	{
		const UBtContext* Context = Instance != nullptr ? Instance->GetContext() : nullptr;
		if (IsValid(Context) && Context->Owner == Owner && (Instance->HasActiveWork() || Instance->IsUpdating()))
		{
			return true;
		}
	}
	return false;
}

int32 UBtRuntimeSubsystem::GetPendingCleanupCount() const
{
	return IsInGameThread() ? Retired.Num() : 0;
}

void UBtRuntimeSubsystem::Tick(float DeltaTime)
{
	if (!IsInGameThread() || bTicking)
	{
		return;
	}
	const TGuardValue<bool> Ticking(bTicking, true);
	for (int32 Index = Retired.Num() - 1; Index >= 0; --Index)
	{
		// A callback may have shortened the list (Deinitialize empties it).
		if (Index >= Retired.Num())
		{
			continue;
		}
		UBtInstance* Instance = Retired[Index];
		if (Instance == nullptr)
		{
			// The collector cleared a reference to an instance marked as garbage.
			Retired.RemoveAt(Index);
			continue;
		}
		if (Instance->IsUpdating())
		{
			continue;
		}
		Instance->Tick(BtRetiredWork::GetDeltaTime(*Instance, DeltaTime));
		if (!Instance->HasActiveWork())
		{
			Instance->Reset();
			// Retiring only appends, so the entry is still at Index unless the list was emptied.
			const int32 Current = Index < Retired.Num() && Retired[Index] == Instance ? Index : Retired.Find(Instance);
			if (Current != INDEX_NONE)
			{
				Retired.RemoveAt(Current);
			}
		}
	}
	CompactRegistrations();
}

TStatId UBtRuntimeSubsystem::GetStatId() const
{
	RETURN_QUICK_DECLARE_CYCLE_STAT(UBtRuntimeSubsystem, STATGROUP_Tickables);
}

void UBtRuntimeSubsystem::Deinitialize()
{
	if (!IsInGameThread())
	{
		return;
	}
	// Retired instances are dropped as they are: the engine is going away with everything they use.
	Definitions.Empty();
	RegisteredComponents.Empty();
	RegisteredSlots.Empty();
	ClearedRegistrations = 0;
	Retired.Empty();
	Super::Deinitialize();
}

void UBtRuntimeSubsystem::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(Definitions);
	Collector.AddReferencedObjects(Retired);
}
