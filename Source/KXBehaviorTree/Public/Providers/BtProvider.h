// The base of typed value providers and slots, and their validated access.
#pragma once

#include "CoreUObject.h"
#include "BtTypes.h"
#include "Providers/BtProviderContext.h"

class UBtParameters;

/**
 * "Immutable provider identity/configuration. Runtime values live in the supplied context."
 *
 * The common identity of every typed value source: its family, whether it can be written, whether
 * it is a constant and, for the parameters of a subtree schema, which schema and name it stands
 * for. One provider object serves every instance that runs its declaration, so it never stores a
 * runtime value.
 */
class UBtProvider : public UObject
{
	DECLARE_CLASS(UBtProvider, UObject, CLASS_Abstract)

public:
	UBtProvider() = default;

	/** The value family; Invalid off the game thread. */
	EBtValueType GetValueType() const;
	/** True for slot classes. */
	bool IsWritable() const;
	/** True for a parameter made by a subtree schema. */
	bool IsParameter() const;
	/** The schema this parameter belongs to; null for ordinary providers. */
	UBtParameters* GetSchema() const;
	/** The parameter's name in its schema; None for ordinary providers. */
	FName GetParameterName() const;

	/**
	 * Reads this provider once and writes the value once into Destination, a slot of the same
	 * family, both through Context and both traced. The base copies nothing and answers false.
	 */
	virtual bool CopyTo(const FBtProviderContext& Context, const UBtProvider* Destination) const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

protected:
	/**
	 * For provider subclasses: the concrete provider that serves this one for Context, checked
	 * and forwarded by the issuing instance, with the context to evaluate it with in OutContext
	 * and the route (or the failure) appended to OutText, which the caller passes empty. Null
	 * when refused, off the game thread, or when Context names no live instance.
	 */
	const UBtProvider* Resolve(const FBtProviderContext& Context, bool bWrite, FBtProviderContext& OutContext, FString& OutText) const;
	/** For provider subclasses that trace their own accesses: one access record in the issuing instance's trace. */
	void TraceAccess(const FBtProviderContext& Context, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value) const;

	/** Set by each family's constructor; never changes. */
	EBtValueType ValueType = EBtValueType::Invalid;
	/** Set by the slot constructors. */
	bool bWritable = false;
	/** Set by the family's Constant factory. */
	bool bHasConstant = false;

private:
	// The schema turns a fresh provider into one of its parameters.
	friend class UBtParameters;
	// Resolution reads the identity at every forwarding hop; the instance has checked the thread once.
	friend class UBtInstance;

	UBtParameters* Schema = nullptr;
	FName ParameterName;
};
