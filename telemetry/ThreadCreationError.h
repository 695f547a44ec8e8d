#pragma once

#include <string>

#include "Exception.h"

// The receiving thread could not be created.
class ThreadCreationError : public Exception {
public:
    explicit ThreadCreationError(const std::string& reason)
        : Exception("Thread creation error: " + reason, "EIdThreadCreateError") {}
};
