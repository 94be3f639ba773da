#pragma once

#include "Providers/BtValueProviders.h"

/** Produces the location of the context's owning actor. */
class UBtCurrentLocationProvider : public UBtVectorProvider
{
	DECLARE_CLASS(UBtCurrentLocationProvider, UBtVectorProvider, CLASS_None)

public:
	UBtCurrentLocationProvider() = default;
};
