#pragma once
// A value behind its own mutex, reached only by copying, swapping or taking
// it, so that no caller can hold the lock across anything slow.

#include <mutex>
#include <utility>

namespace pelkora {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }
    // Runs `fn` on the value with the lock held; `fn` must be quick.
    template <class F>
    auto with(F&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace pelkora
