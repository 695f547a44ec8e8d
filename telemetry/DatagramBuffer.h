#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A datagram's payload, read from its start, valid only during one delivery.
class DatagramBuffer {
public:
    DatagramBuffer(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::size_t size() const noexcept { return size_; }

    // Copies min(count, bytes remaining) bytes and advances; returns the count copied.
    std::size_t read(void* buffer, std::size_t count) noexcept {
        std::size_t n = size_ - position_;
        if (count < n) n = count;
        if (n) std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};
