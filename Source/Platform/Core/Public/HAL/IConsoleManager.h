#pragma once

// Console variables. Every variable stores its value as text; GetInt and GetFloat parse it.
// Names are case-insensitive. Variables are meant to be used from the game thread, but
// every operation is safe from any thread. A variable pointer stays valid for the life of
// the process, even after the variable has been unregistered.

#include "CoreTypes.h"
#include "Containers/String.h"
#include "Delegates/Delegate.h"

class IConsoleVariable;

// Called after a variable's value is set, on the thread that set it.
using FConsoleVariableDelegate = TDelegate<void(IConsoleVariable*)>;

class IConsoleVariable
{
public:
	virtual ~IConsoleVariable() = default;

	virtual FString GetString() const = 0;
	// The leading integer of the text ("true" is 1, "false" 0); 0 when there is none.
	virtual int32 GetInt() const = 0;
	// The leading number of the text ("true" is 1, "false" 0); 0 when there is none.
	virtual float GetFloat() const = 0;
	virtual bool GetBool() const { return GetInt() != 0; }
	// A null Value sets the empty text.
	virtual void Set(const TCHAR* Value) = 0;
	// One callback at a time: setting another replaces it.
	virtual void SetOnChangedCallback(const FConsoleVariableDelegate& Callback) = 0;
	virtual FString GetHelp() const = 0;
	virtual FString GetName() const = 0;
};

class IConsoleManager
{
public:
	virtual ~IConsoleManager() = default;

	static IConsoleManager& Get();

	// Registers a text variable. When Name is already registered, the existing variable is
	// returned unchanged (its value and help are kept).
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue, const TCHAR* Help) = 0;
	// The variable called Name (any case), or null.
	virtual IConsoleVariable* FindConsoleVariable(const TCHAR* Name) const = 0;
	// Removes Name from the registry; returns whether it was registered.
	virtual bool UnregisterConsoleObject(const TCHAR* Name) = 0;
	virtual bool UnregisterConsoleObject(IConsoleVariable* Variable) = 0;
};

// A text console variable registered for as long as this object lives.
template <class T>
class TAutoConsoleVariable;

template <>
class TAutoConsoleVariable<FString>
{
public:
	TAutoConsoleVariable(const TCHAR* Name, const FString& DefaultValue, const TCHAR* Help)
		: Variable(IConsoleManager::Get().RegisterConsoleVariable(Name, DefaultValue, Help))
	{
	}
	~TAutoConsoleVariable() { IConsoleManager::Get().UnregisterConsoleObject(Variable); }
	TAutoConsoleVariable(const TAutoConsoleVariable&) = delete;
	TAutoConsoleVariable& operator=(const TAutoConsoleVariable&) = delete;

	FString GetValueOnGameThread() const { return Variable->GetString(); }
	FString GetValueOnAnyThread() const { return Variable->GetString(); }
	IConsoleVariable* AsVariable() const { return Variable; }
	IConsoleVariable* operator->() const { return Variable; }

private:
	IConsoleVariable* Variable;
};
