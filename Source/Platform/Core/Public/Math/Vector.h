/*
 * Arithmetic, lengths, products, comparison, text and hashing for three floating-point components
 * held by value. The binary operators return new vectors, and the compound assignments and
 * distance helpers are built on them, so a change to a basic operator reaches those as well.
 * Lengths start from SizeSquared, whose square root Size and GetSafeNormal take. Divisors are not
 * checked: dividing by zero gives infinite or NaN components, which ContainsNaN reports.
 */
#pragma once

// TVector: a 3-component vector. Default construction gives the zero vector.

#include "CoreTypes.h"
#include "Containers/String.h"
#include "Templates/TypeHash.h"

#include <cmath>
#include <type_traits>

template <class T>
struct TVector
{
	static_assert(std::is_floating_point_v<T>, "TVector holds floating-point components.");

	T X = 0;
	T Y = 0;
	T Z = 0;

	// Only declared here, because the class is still incomplete at this point and cannot hold
	// members of its own type by value.
	static const TVector ZeroVector;
	static const TVector OneVector;
	static const TVector UpVector;
	static const TVector ForwardVector;
	static const TVector RightVector;

	constexpr TVector() = default;
	constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
	constexpr explicit TVector(T InValue) : X(InValue), Y(InValue), Z(InValue) {}

	constexpr TVector operator+(const TVector& V) const { return TVector(X + V.X, Y + V.Y, Z + V.Z); }
	constexpr TVector operator-(const TVector& V) const { return TVector(X - V.X, Y - V.Y, Z - V.Z); }
	// Multiplies component by component, so (1, 2, 3) * (4, 5, 6) is (4, 10, 18); DotProduct gives
	// the sum, 32.
	constexpr TVector operator*(const TVector& V) const { return TVector(X * V.X, Y * V.Y, Z * V.Z); }
	constexpr TVector operator/(const TVector& V) const { return TVector(X / V.X, Y / V.Y, Z / V.Z); }
	constexpr TVector operator+(T Bias) const { return TVector(X + Bias, Y + Bias, Z + Bias); }
	constexpr TVector operator-(T Bias) const { return TVector(X - Bias, Y - Bias, Z - Bias); }
	constexpr TVector operator*(T Scale) const { return TVector(X * Scale, Y * Scale, Z * Scale); }
	constexpr TVector operator/(T Scale) const { return TVector(X / Scale, Y / Scale, Z / Scale); }
	constexpr TVector operator-() const { return TVector(-X, -Y, -Z); }
	friend constexpr TVector operator*(T Scale, const TVector& V) { return V * Scale; }

	constexpr TVector& operator+=(const TVector& V) { return *this = *this + V; }
	constexpr TVector& operator-=(const TVector& V) { return *this = *this - V; }
	constexpr TVector& operator*=(T Scale) { return *this = *this * Scale; }
	constexpr TVector& operator/=(T Scale) { return *this = *this / Scale; }

	constexpr bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
	constexpr bool operator!=(const TVector& V) const { return !(*this == V); }

	// Every component within Tolerance of the other vector's.
	bool Equals(const TVector& V, T Tolerance = static_cast<T>(1.e-4)) const
	{
		// A NaN component makes its comparison false, so such a vector equals nothing, itself
		// included.
		return std::abs(X - V.X) <= Tolerance && std::abs(Y - V.Y) <= Tolerance && std::abs(Z - V.Z) <= Tolerance;
	}

	constexpr T SizeSquared() const { return X * X + Y * Y + Z * Z; }
	T Size() const { return std::sqrt(SizeSquared()); }
	constexpr bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
	// True when any component is NaN or infinite.
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z); }

	// This vector scaled to length 1, or ResultIfZero when it is (nearly) zero.
	TVector GetSafeNormal(T Tolerance = static_cast<T>(1.e-8), const TVector& ResultIfZero = TVector()) const
	{
		const T SquareSum = SizeSquared();
		// Tolerance is compared with the squared length, so the default 1e-8 rejects lengths below
		// 1e-4. (3, 0, 4) has square sum 25 and gives (0.6, 0, 0.8). Tolerance must be positive,
		// or the zero vector would be divided by zero.
		return SquareSum < Tolerance ? ResultIfZero : *this / std::sqrt(SquareSum);
	}

	static T Dist(const TVector& A, const TVector& B) { return (B - A).Size(); }
	// Avoids the square root; compare the result with a squared distance.
	static constexpr T DistSquared(const TVector& A, const TVector& B) { return (B - A).SizeSquared(); }
	static constexpr T DotProduct(const TVector& A, const TVector& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
	static constexpr TVector CrossProduct(const TVector& A, const TVector& B)
	{
		// Order matters: ForwardVector with RightVector gives UpVector, and swapping them gives
		// its negation.
		return TVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
	}

	// "X=%3.3f Y=%3.3f Z=%3.3f"
	FString ToString() const { return FString::Printf(TEXT("X=%3.3f Y=%3.3f Z=%3.3f"), X, Y, Z); }

	friend uint32 GetTypeHash(const TVector& V)
	{
		// Covers the same components as operator==; keep the two in step, since hashed lookups
		// need both.
		return HashCombineFast(HashCombineFast(GetTypeHash(V.X), GetTypeHash(V.Y)), GetTypeHash(V.Z));
	}
};

// The constexpr constructor makes these constant-initialized, so other static initializers can
// read them.
template <class T> const TVector<T> TVector<T>::ZeroVector(0, 0, 0);
template <class T> const TVector<T> TVector<T>::OneVector(1, 1, 1);
template <class T> const TVector<T> TVector<T>::UpVector(0, 0, 1);
template <class T> const TVector<T> TVector<T>::ForwardVector(1, 0, 0);
template <class T> const TVector<T> TVector<T>::RightVector(0, 1, 0);

using FVector = TVector<double>;
using FVector3d = TVector<double>;
using FVector3f = TVector<float>;
