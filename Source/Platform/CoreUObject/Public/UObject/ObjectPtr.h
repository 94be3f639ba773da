#pragma once

/** A reflected object reference field. Reachability comes from AddReferencedObjects, so it stays a plain pointer. */
template <typename T>
using TObjectPtr = T*;
