#pragma once

#include <tl/expected.hpp>
#include <utility>

namespace base::detail {

template<class T, class E> T try_value(tl::expected<T, E>&& result)
{
    return std::move(*result);
}

template<class E> void try_value(tl::expected<void, E>&&) { }

} // namespace base::detail

#define BASE_TRY_CONCAT_INNER(a, b) a##b
#define BASE_TRY_CONCAT(a, b) BASE_TRY_CONCAT_INNER(a, b)
#define BASE_TRY_IMPL(name, ...)                                                                                                           \
    ({                                                                                                                                     \
        auto name = (__VA_ARGS__);                                                                                                         \
        if (!name)                                                                                                                         \
            return tl::unexpected(std::move(name).error());                                                                                \
        ::base::detail::try_value(std::move(name));                                                                                        \
    })

// The value of a tl::expected, or a return of its error from the enclosing
// function (a GNU statement expression; the function's own result must be a
// tl::expected with a compatible error type). TRY of a tl::expected<void, E>
// is a statement.
#define TRY(...) BASE_TRY_IMPL(BASE_TRY_CONCAT(try_result_, __COUNTER__), __VA_ARGS__)
