/*
 * Keeps a process-wide table of named variables, found by name without regard to case. A variable
 * stores just its text, and the numeric getters parse that text anew on each call. The manager's
 * mutex guards the name table and the owning list, while each variable's own mutex guards its
 * value and callback, so reading or setting through a held pointer never waits on the manager.
 */
#include "HAL/IConsoleManager.h"

#include "Containers/Map.h"
#include "String/Utf8.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
	// The leading number of a variable's text, or 0; "true" and "false" read as 1 and 0.
	double ParseLeadingNumber(const FString& Text, bool bInteger)
	{
		const FString Trimmed = Text.TrimStartAndEnd();
		if (Trimmed.Equals(FString(TEXT("true")), ESearchCase::IgnoreCase))
		{
			return 1.0;
		}
		if (Trimmed.Equals(FString(TEXT("false")), ESearchCase::IgnoreCase))
		{
			return 0.0;
		}
		const std::string Utf8 = Trimmed.ToUTF8();
		if (bInteger)
		{
			// Parsing stops at the first character that is no decimal digit: "12.7" gives 12 and
			// "abc" gives 0.
			const long long Value = std::strtoll(Utf8.c_str(), nullptr, 10);
			// Clamping keeps the cast in GetInt in range: "3000000000" becomes 2147483647. A
			// double holds every int32 exactly, so nothing is lost on the way.
			return static_cast<double>(Value < INT32_MIN ? INT32_MIN : (Value > INT32_MAX ? INT32_MAX : Value));
		}
		// Exponents count here but not in the integer branch: "1e3" gives 1000 as a float and 1 as
		// an int.
		return std::strtod(Utf8.c_str(), nullptr);
	}

	class FConsoleVariable final : public IConsoleVariable
	{
	public:
		FConsoleVariable(const TCHAR* InName, const FString& DefaultValue, const TCHAR* InHelp)
			: Name(InName), Help(InHelp), Value(DefaultValue)
		{
		}

		FString GetString() const override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return Value;
		}
		int32 GetInt() const override { return static_cast<int32>(ParseLeadingNumber(GetString(), true)); }
		float GetFloat() const override { return static_cast<float>(ParseLeadingNumber(GetString(), false)); }
		void Set(const TCHAR* NewValue) override
		{
			FString Text(NewValue);
			FConsoleVariableDelegate Changed;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				Value = std::move(Text);
				// The delegate is copied under the lock, so a concurrent SetOnChangedCallback
				// cannot change it during the call. It runs on every Set, even when the text stays
				// the same.
				Changed = OnChanged;
			}
			// Outside the lock, so that the callback may read the variable.
			Changed.ExecuteIfBound(this);
		}
		void SetOnChangedCallback(const FConsoleVariableDelegate& Callback) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			OnChanged = Callback;
		}
		FString GetHelp() const override { return Help; }
		FString GetName() const override { return Name; }

	private:
		const FString Name;
		const FString Help;
		mutable std::mutex Mutex;
		FString Value;
		FConsoleVariableDelegate OnChanged;
	};

	class FConsoleManager final : public IConsoleManager
	{
	public:
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue, const TCHAR* Help) override
		{
			if (!Name || !*Name)
			{
				return nullptr;
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			const FString Key = FString(Name).ToLower();
			// A repeated registration returns the existing variable with its current value; the
			// new default and help text are ignored.
			if (IConsoleVariable** Existing = Registered.Find(Key))
			{
				return *Existing;
			}
			Variables.push_back(std::make_unique<FConsoleVariable>(Name, DefaultValue, Help));
			return Registered.Add(Key, Variables.back().get());
		}

		IConsoleVariable* FindConsoleVariable(const TCHAR* Name) const override
		{
			if (!Name)
			{
				return nullptr;
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			return Registered.FindRef(FString(Name).ToLower());
		}

		bool UnregisterConsoleObject(const TCHAR* Name) override
		{
			if (!Name)
			{
				return false;
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			// Drops just the table entry. Held pointers still work, but registering the name again
			// creates a separate variable with its own default and no callback.
			return Registered.Remove(FString(Name).ToLower()) > 0;
		}

		bool UnregisterConsoleObject(IConsoleVariable* Variable) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return Variable && Registered.RemoveAll([Variable](const TPair<FString, IConsoleVariable*>& Entry) { return Entry.Value == Variable; }) > 0;
		}

	private:
		mutable std::mutex Mutex;
		// Keys are lower-cased names.
		TMap<FString, IConsoleVariable*> Registered;
		// Every variable ever registered stays alive, so pointers handed out never dangle.
		std::vector<std::unique_ptr<FConsoleVariable>> Variables;
	};
}

// Initialization of a local static is thread-safe, so concurrent first calls get the same manager.
IConsoleManager& IConsoleManager::Get()
{
	// Never destroyed: variables may be read during static destruction.
	static IConsoleManager* const Instance = new FConsoleManager();
	return *Instance;
}
