/*
 * Start and stop hooks, empty by default, for modules destroyed through this base.
 */
#pragma once

class IModuleInterface
{
public:
	virtual ~IModuleInterface() = default;
	virtual void StartupModule() {}
	virtual void ShutdownModule() {}
};
