/*
 * Carries either a success value or an error as a function's return. A function returns a plain
 * value, or the outcome of fail, whose Failure wrapper converts implicitly into the Result the
 * function declares. Callers check ok() before reading value() or error(), which assert it.
 */
#pragma once
// A value or an error. Stands in for std::expected, which GCC 12 lacks.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace pelkora {

// The plain error: one text, shown or passed on as it is.
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
    return {std::forward<E>(e)};
}

inline Failure<Error> fail(std::string message) {
    return {Error{std::move(message)}};
}
// Without this overload a literal would pick the template and carry a bare const char*, as the
// string overload needs a conversion.
inline Failure<Error> fail(const char* message) {
    return {Error{message}};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    // Building by index keeps the two sides apart even when T and E are the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Failure<F> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    // Refers into the expiring Result, so move the value out before that object ends.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(v_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(v_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

private:
    std::variant<T, E> v_;
};

// A variant cannot hold void, so a flag marks failure. E must be default constructible because a
// success holds one too.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F>
    Result(Failure<F> f) : error_(E(std::move(f.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const& {
        assert(failed_);
        return error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(error_);
    }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace pelkora
