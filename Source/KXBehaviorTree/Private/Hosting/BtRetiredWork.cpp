// The holder of released work without a runtime subsystem: an instance leaves it only once it owns no work.
#include "Hosting/BtRetiredWork.h"

#include "BtContext.h"
#include "BtInstance.h"
#include "Engine/World.h"
#include "Templates/GuardValue.h"
#include "Tickable.h"
#include "UObject/StrongObjectPtr.h"

#include <algorithm>

double BtRetiredWork::GetDeltaTime(const UBtInstance& Instance, float DeltaTime)
{
	const UBtContext* Context = Instance.GetContext();
	const UWorld* World = IsValid(Context) ? Context->GetWorld() : nullptr;
	if (World == nullptr)
	{
		return double(std::max(DeltaTime, 0.0f));
	}
	return World->IsPaused() ? 0.0 : double(World->GetDeltaSeconds());
}

namespace
{
	/** Ticked by every frame while it holds something; never destroyed, so no frame finds it gone. */
	class FKeptWork final : public FTickableGameObject
	{
	public:
		static FKeptWork& Get()
		{
			static FKeptWork* const Work = new FKeptWork;
			return *Work;
		}

		void Keep(UBtInstance* Instance)
		{
			const bool bHeld = Held.ContainsByPredicate([Instance](const TStrongObjectPtr<UBtInstance>& Entry) { return Entry.Get() == Instance; });
			if (!bHeld)
			{
				Held.Emplace(Instance);
			}
		}

		int32 Num() const { return Held.Num(); }

		void Tick(float DeltaTime) override
		{
			if (bTicking)
			{
				return;
			}
			const TGuardValue<bool> Ticking(bTicking, true);
			for (int32 Index = Held.Num() - 1; Index >= 0; --Index)
			{
				// Keep only appends, so earlier entries stay where they are.
				const TStrongObjectPtr<UBtInstance> Instance = Held[Index];
				if (Instance->IsUpdating())
				{
					continue;
				}
				Instance->Tick(BtRetiredWork::GetDeltaTime(*Instance, DeltaTime));
				if (!Instance->HasActiveWork())
				{
					Instance->Reset();
					Held.RemoveAt(Index);
				}
			}
		}

		bool IsTickable() const override { return !Held.IsEmpty(); }
		TStatId GetStatId() const override { RETURN_QUICK_DECLARE_CYCLE_STAT(BtKeptWork, STATGROUP_Tickables); }

	private:
		TArray<TStrongObjectPtr<UBtInstance>> Held;
		bool bTicking = false;
	};
}

void BtRetiredWork::KeepWithoutSubsystem(UBtInstance* Instance)
{
	if (Instance != nullptr)
	{
		FKeptWork::Get().Keep(Instance);
	}
}

int32 BtRetiredWork::GetKeptWithoutSubsystemCount()
{
	return FKeptWork::Get().Num();
}
