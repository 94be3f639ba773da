#pragma once

// TGuardValue: sets a variable for the lifetime of a scope and restores the old value on every way out.

/**
 * Assigns NewValue to Reference on construction and puts the previous value back on destruction,
 * so an early return or an exception cannot leave the variable changed.
 *
 *   const TGuardValue<bool> Guard(bUpdating, true);
 */
template <typename ValueType>
class TGuardValue
{
public:
	template <typename AssignedType>
	TGuardValue(ValueType& InReference, const AssignedType& NewValue) : Reference(InReference), OldValue(InReference)
	{
		Reference = NewValue;
	}
	~TGuardValue() { Reference = OldValue; }

	TGuardValue(const TGuardValue&) = delete;
	TGuardValue& operator=(const TGuardValue&) = delete;

	/** The value the variable had when the guard was made. */
	const ValueType& GetOriginalValue() const { return OldValue; }

private:
	ValueType& Reference;
	ValueType OldValue;
};
