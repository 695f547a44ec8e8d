#pragma once

#include "Exception.h"

// An invalid floating-point operation: NaN, infinity or an out-of-range
// conversion met while deriving the readings or limiting an instrument value.
class InvalidFloatOperation : public Exception {
public:
    InvalidFloatOperation() : Exception("Invalid floating point operation", "EInvalidOp") {}
};
