#pragma once

#include "CoreTypes.h"

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

/**
 * A copyable value of any struct type, possibly empty. Copies are deep: each copy owns its own
 * value, so a receiver may keep or change its copy without affecting the sender's.
 */
class FInstancedStruct
{
public:
	FInstancedStruct() = default;
	FInstancedStruct(const FInstancedStruct& Other) : Value(Other.Value ? Other.Value->Clone() : nullptr) {}
	FInstancedStruct(FInstancedStruct&&) noexcept = default;
	FInstancedStruct& operator=(const FInstancedStruct& Other)
	{
		if (this != &Other)
		{
			Value = Other.Value ? Other.Value->Clone() : nullptr;
		}
		return *this;
	}
	FInstancedStruct& operator=(FInstancedStruct&&) noexcept = default;

	template <typename T>
	static FInstancedStruct Make(T&& InValue)
	{
		FInstancedStruct Result;
		Result.InitializeAs<std::decay_t<T>>(std::forward<T>(InValue));
		return Result;
	}

	template <typename T, typename... TArgs>
	void InitializeAs(TArgs&&... Args)
	{
		Value = std::make_unique<THolder<T>>(std::forward<TArgs>(Args)...);
	}

	void Reset() { Value.reset(); }
	bool IsValid() const { return Value != nullptr; }

	/** The payload when it is exactly of type T, else null. */
	template <typename T>
	const T* GetPtr() const
	{
		return Value && Value->Type() == typeid(T) ? &static_cast<const THolder<T>*>(Value.get())->Payload : nullptr;
	}

	template <typename T>
	T* GetMutablePtr()
	{
		return Value && Value->Type() == typeid(T) ? &static_cast<THolder<T>*>(Value.get())->Payload : nullptr;
	}

	template <typename T>
	const T& Get() const
	{
		const T* Payload = GetPtr<T>();
		check(Payload != nullptr);
		return *Payload;
	}

	/** The C++ type of the payload; typeid(void) when empty. */
	const std::type_info& GetType() const { return Value ? Value->Type() : typeid(void); }

private:
	struct FHolder
	{
		virtual ~FHolder() = default;
		virtual std::unique_ptr<FHolder> Clone() const = 0;
		virtual const std::type_info& Type() const = 0;
	};

	template <typename T>
	struct THolder final : FHolder
	{
		template <typename... TArgs>
		explicit THolder(TArgs&&... Args) : Payload(Construct(std::forward<TArgs>(Args)...))
		{
		}
		template <typename... TArgs>
		static T Construct(TArgs&&... Args)
		{
			if constexpr (std::is_aggregate_v<T>)
			{
				return T{std::forward<TArgs>(Args)...};
			}
			else
			{
				return T(std::forward<TArgs>(Args)...);
			}
		}
		std::unique_ptr<FHolder> Clone() const override { return std::make_unique<THolder>(Payload); }
		const std::type_info& Type() const override { return typeid(T); }
		T Payload;
	};

	std::unique_ptr<FHolder> Value;
};
