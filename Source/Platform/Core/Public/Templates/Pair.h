/*
 * Aggregate of two values; pairs compare equal only when both keys and values do.
 */
#pragma once

#include "CoreTypes.h"

template <class KeyType, class ValueType>
struct TPair
{
	KeyType Key;
	ValueType Value;

	friend bool operator==(const TPair& A, const TPair& B) { return A.Key == B.Key && A.Value == B.Value; }
	friend bool operator!=(const TPair& A, const TPair& B) { return !(A == B); }
};
