#include "Tickable.h"

#include "Engine/World.h"

namespace
{
	/**
	 * The registered tickables in registration order. While a frame walks the list, removal only
	 * clears the entry and additions land behind the walked range; the holes are closed once
	 * the outermost walk is done.
	 */
	struct FTickableObjects
	{
		TArray<FTickableGameObject*> Objects;
		int32 WalkDepth = 0;
		bool bHasHoles = false;

		static FTickableObjects& Get()
		{
			static FTickableObjects* const Instance = new FTickableObjects;
			return *Instance;
		}
	};
}

FTickableGameObject::FTickableGameObject()
{
	FTickableObjects::Get().Objects.Add(this);
}

FTickableGameObject::~FTickableGameObject()
{
	FTickableObjects& List = FTickableObjects::Get();
	const int32 Index = List.Objects.Find(this);
	if (Index == INDEX_NONE)
	{
		return;
	}
	if (List.WalkDepth > 0)
	{
		List.Objects[Index] = nullptr;
		List.bHasHoles = true;
	}
	else
	{
		List.Objects.RemoveAt(Index);
	}
}

void FTickableGameObject::TickObjects(const UWorld& World, float DeltaSeconds)
{
	FTickableObjects& List = FTickableObjects::Get();
	const bool bPaused = World.IsPaused();
	const bool bEditor = !World.IsGameWorld();
	const int32 NumAtStart = List.Objects.Num();

	++List.WalkDepth;
	for (int32 Index = 0; Index < NumAtStart; ++Index)
	{
		FTickableGameObject* Object = List.Objects[Index];
		if (Object == nullptr || (bEditor && !Object->IsTickableInEditor()) || (bPaused && !Object->IsTickableWhenPaused()) ||
			!Object->IsTickable())
		{
			continue;
		}
		Object->Tick(DeltaSeconds);
	}
	--List.WalkDepth;

	if (List.WalkDepth == 0 && List.bHasHoles)
	{
		List.Objects.Remove(nullptr);
		List.bHasHoles = false;
	}
}
