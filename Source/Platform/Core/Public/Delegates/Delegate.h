#pragma once

// Single-cast delegates: one bound function at a time, called through Execute.

#include "CoreTypes.h"

#include <functional>
#include <type_traits>
#include <utility>

template <typename FunctionType>
class TDelegate;

/**
 * Holds at most one callable. Execute on an unbound delegate is a programming error and is
 * checked; ExecuteIfBound is the safe form for delegates with no return value.
 */
template <typename ReturnType, typename... ParamTypes>
class TDelegate<ReturnType(ParamTypes...)>
{
public:
	using FFunction = ReturnType (*)(ParamTypes...);

	TDelegate() = default;

	static TDelegate CreateStatic(FFunction Function)
	{
		TDelegate Delegate;
		Delegate.BindStatic(Function);
		return Delegate;
	}
	template <typename LambdaType>
	static TDelegate CreateLambda(LambdaType&& Lambda)
	{
		TDelegate Delegate;
		Delegate.BindLambda(std::forward<LambdaType>(Lambda));
		return Delegate;
	}

	/** A null function leaves the delegate unbound. */
	void BindStatic(FFunction Function)
	{
		Callable = nullptr;
		if (Function != nullptr)
		{
			Callable = Function;
		}
	}
	template <typename LambdaType>
	void BindLambda(LambdaType&& Lambda)
	{
		Callable = std::forward<LambdaType>(Lambda);
	}
	void Unbind() { Callable = nullptr; }

	bool IsBound() const { return static_cast<bool>(Callable); }

	ReturnType Execute(ParamTypes... Params) const
	{
		check(IsBound());
		return Callable(std::forward<ParamTypes>(Params)...);
	}

	/** Calls the bound function, if any; returns whether there was one. */
	bool ExecuteIfBound(ParamTypes... Params) const
		requires std::is_void_v<ReturnType>
	{
		if (!IsBound())
		{
			return false;
		}
		Callable(std::forward<ParamTypes>(Params)...);
		return true;
	}

private:
	std::function<ReturnType(ParamTypes...)> Callable;
};

#define DECLARE_DELEGATE_OneParam(DelegateName, Param1Type) using DelegateName = TDelegate<void(Param1Type)>;
#define DECLARE_DELEGATE_TwoParams(DelegateName, Param1Type, Param2Type) using DelegateName = TDelegate<void(Param1Type, Param2Type)>;
#define DECLARE_DELEGATE_ThreeParams(DelegateName, Param1Type, Param2Type, Param3Type) \
	using DelegateName = TDelegate<void(Param1Type, Param2Type, Param3Type)>;
