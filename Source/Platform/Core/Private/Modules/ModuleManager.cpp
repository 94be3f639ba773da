#include "Modules/ModuleManager.h"

FModuleManager& FModuleManager::Get()
{
	// Never destroyed: modules register from static initialisers of any file.
	static FModuleManager* const Instance = new FModuleManager();
	return *Instance;
}

bool FModuleManager::RegisterModule(FName Name, FModuleFactory Factory)
{
	if (!Factory || FindEntry(Name))
	{
		return false;
	}
	Modules.push_back(FModuleEntry{Name, Factory, nullptr});
	return true;
}

void FModuleManager::StartupModules()
{
	// By index: a module's start-up may register further modules.
	for (size_t Index = 0; Index < Modules.size(); ++Index)
	{
		if (Modules[Index].Instance)
		{
			continue;
		}
		Modules[Index].Instance.reset(Modules[Index].Factory());
		if (!Modules[Index].Instance)
		{
			continue;
		}
		StartOrder.push_back(static_cast<int32>(Index));
		Modules[Index].Instance->StartupModule();
	}
}

void FModuleManager::ShutdownModules()
{
	while (!StartOrder.empty())
	{
		const int32 Index = StartOrder.back();
		StartOrder.pop_back();
		Modules[static_cast<size_t>(Index)].Instance->ShutdownModule();
		// Indexed again: shutting down may have registered modules and moved the entries.
		Modules[static_cast<size_t>(Index)].Instance.reset();
	}
}

bool FModuleManager::IsModuleLoaded(FName Name) const
{
	return GetModule(Name) != nullptr;
}

IModuleInterface* FModuleManager::GetModule(FName Name) const
{
	const FModuleEntry* Entry = FindEntry(Name);
	return Entry ? Entry->Instance.get() : nullptr;
}

const FModuleManager::FModuleEntry* FModuleManager::FindEntry(FName Name) const
{
	for (const FModuleEntry& Entry : Modules)
	{
		if (Entry.Name == Name)
		{
			return &Entry;
		}
	}
	return nullptr;
}
