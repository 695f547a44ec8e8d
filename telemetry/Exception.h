#pragma once

#include <stdexcept>
#include <string>

// Throws error, noting its throw site: the return address of this call, in
// the function that raised it. Kept out of line, so that address is the caller's.
template <class Error> [[noreturn, gnu::noinline]] void raiseError(Error error);

// Base of the errors the program raises. Besides its message an error carries
// the class name and the code address the fatal error box shows ("Exception
// %s in module %s at %p.").
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, const char* className = "Exception")
        : std::runtime_error(message), className_(className) {}

    const char* className() const noexcept { return className_; }
    // Where raiseError() threw it; null for an error thrown otherwise.
    const void* throwSite() const noexcept { return throwSite_; }

private:
    template <class Error> friend void raiseError(Error error);

    const char* className_;
    const void* throwSite_ = nullptr;
};

template <class Error> void raiseError(Error error) {
    error.throwSite_ = __builtin_extract_return_addr(__builtin_return_address(0));
    throw error;
}
