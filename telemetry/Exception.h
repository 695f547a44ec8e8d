#pragma once

#include <stdexcept>
#include <string>

// Base of the errors the program raises. className() names the error in the
// fatal error box ("Exception %s in module ...").
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* className() const noexcept { return "Exception"; }
};

// An invalid floating-point operation: NaN, infinity or an out-of-range
// conversion met while deriving the readings or limiting an instrument value.
class InvalidFloatOperation : public Exception {
public:
    InvalidFloatOperation() : Exception("Invalid floating point operation") {}
    const char* className() const noexcept override { return "EInvalidOp"; }
};
