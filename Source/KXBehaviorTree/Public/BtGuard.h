// Guards: pure entry and continuation checks evaluated on their class default object.
#pragma once

#include "CoreUObject.h"

class UBtContext;

/** "Stateless, pure AND requirements. Evaluated on the CDO; mutable state belongs in the context." */
class UBtGuard : public UObject
{
	DECLARE_CLASS(UBtGuard, UObject, CLASS_Abstract)

public:
	UBtGuard() = default;

	static inline const TNativeEvent<bool(const UBtGuard&, UBtContext*)> CanEnterEvent{TEXT("CanEnter")};
	static inline const TNativeEvent<bool(const UBtGuard&, UBtContext*)> CanContinueEvent{TEXT("CanContinue")};

	bool CanEnter(UBtContext* Context) const;
	bool CanContinue(UBtContext* Context) const;

	virtual bool CanEnter_Implementation(UBtContext* Context) const;
	virtual bool CanContinue_Implementation(UBtContext* Context) const;
};
