#pragma once

// Modules register a factory from a static initializer (IMPLEMENT_MODULE). Engine start-up
// creates and starts every registered module once, in registration order; shutdown stops
// and destroys them in reverse order. Start-up and shutdown run on the game thread.

#include "CoreTypes.h"
#include "Modules/ModuleInterface.h"
#include "UObject/NameTypes.h"

#include <memory>
#include <vector>

class FModuleManager
{
public:
	using FModuleFactory = IModuleInterface* (*)();

	static FModuleManager& Get();

	// Returns false (and keeps the first factory) when Name is already registered.
	bool RegisterModule(FName Name, FModuleFactory Factory);

	// Creates and starts every registered module that is not loaded yet.
	void StartupModules();
	// Shuts down and destroys the loaded modules, last started first.
	void ShutdownModules();

	bool IsModuleLoaded(FName Name) const;
	// The loaded module called Name, or null.
	IModuleInterface* GetModule(FName Name) const;

	template <class ModuleType>
	static ModuleType* GetModulePtr(FName Name)
	{
		return static_cast<ModuleType*>(Get().GetModule(Name));
	}
	template <class ModuleType>
	static ModuleType& GetModuleChecked(FName Name)
	{
		IModuleInterface* Module = Get().GetModule(Name);
		check(Module != nullptr);
		return *static_cast<ModuleType*>(Module);
	}

private:
	struct FModuleEntry
	{
		FName Name;
		FModuleFactory Factory = nullptr;
		std::unique_ptr<IModuleInterface> Instance;
	};

	const FModuleEntry* FindEntry(FName Name) const;

	std::vector<FModuleEntry> Modules; // registration order
	std::vector<int32> StartOrder;     // indices into Modules, in the order they started
};

namespace KXCore::Private
{
	struct FModuleRegistrar
	{
		FModuleRegistrar(const TCHAR* Name, FModuleManager::FModuleFactory Factory)
		{
			FModuleManager::Get().RegisterModule(FName(Name), Factory);
		}
	};
}

// Complete on its own: a trailing semicolon is optional.
#define IMPLEMENT_MODULE(ModuleClass, ModuleName)                                                     \
	static ::KXCore::Private::FModuleRegistrar GKXModuleRegistrar_##ModuleName(                        \
		TEXT(#ModuleName), []() -> IModuleInterface* { return new ModuleClass(); });
