#pragma once

#include <brenvolta_core/error.hpp>
#include <expected>
#include <utility>

namespace brenvolta_core {

// The result of every domain, store and document operation.
template <typename T>
using Result = std::expected<T, Error>;

// A failed result carrying `error`.
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace brenvolta_core

// BRV_TRY(expr): evaluates a Result; on failure returns its error from the
// enclosing function, otherwise yields the value (or nothing for Result<void>).
#define BRV_TRY(expr)                                                                   \
  ({                                                                                    \
    auto&& brv_try_result_ = (expr);                                                    \
    if (!brv_try_result_) return ::std::unexpected(std::move(brv_try_result_).error()); \
    std::move(brv_try_result_).value();                                                 \
  })
