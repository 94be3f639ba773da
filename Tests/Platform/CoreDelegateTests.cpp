// Single-cast delegates: binding, calling and unbinding.

#include "Delegates/Delegate.h"

#include <gtest/gtest.h>

namespace
{
	// Keeps counting for the whole process, so the test compares with the counter and not with 1;
	// that also holds when the test is repeated.
	int32 GStaticCalls = 0;
	void CountCall(int32& Out) { Out = ++GStaticCalls; }
}

DECLARE_DELEGATE_OneParam(FTestIntOut, int32&)

TEST(CoreDelegates, CallTheBoundFunctionUntilUnbound)
{
	FTestIntOut Delegate;
	int32 Value = 0;
	EXPECT_FALSE(Delegate.IsBound());
	EXPECT_FALSE(Delegate.ExecuteIfBound(Value));

	Delegate.BindStatic(&CountCall);
	EXPECT_TRUE(Delegate.ExecuteIfBound(Value));
	EXPECT_EQ(Value, GStaticCalls);

	int32 Captured = 40;
	// The lambda refers to the local variable, so the delegate must not be called after that
	// variable is gone.
	Delegate.BindLambda([&Captured](int32& Out) { Out = ++Captured; });
	Delegate.Execute(Value);
	EXPECT_EQ(Value, 41) << "a new binding replaces the old one";

	Delegate.Unbind();
	EXPECT_FALSE(Delegate.ExecuteIfBound(Value));
	Delegate.BindStatic(nullptr);
	EXPECT_FALSE(Delegate.IsBound()) << "a null function binds nothing";

	const TDelegate<int32(int32)> Twice = TDelegate<int32(int32)>::CreateLambda([](int32 X) { return 2 * X; });
	EXPECT_EQ(Twice.Execute(21), 42);
}
