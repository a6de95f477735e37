// Binds an operation function written with real parameter types to the word argument list of the executor.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/registry.h"

namespace ombrel {

namespace detail {

template <typename T>
T FromWord(uintptr_t word) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(word);
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "operation arguments are pointers or 32-bit integers");
    return static_cast<T>(static_cast<uint32_t>(word));
  }
}

template <typename Signature>
struct OperationTraits;

template <typename... Args>
struct OperationTraits<void (*)(Args...)> {
  static_assert(sizeof...(Args) <= kMaxArguments, "at most ten arguments");
  static constexpr std::size_t kCount = sizeof...(Args);
  template <void (*F)(Args...), std::size_t... I>
  static void Call(const uintptr_t* words, std::index_sequence<I...>) {
    F(FromWord<Args>(words[I])...);
  }
};

}  // namespace detail

// BindOperation<&Sineplasma> is an OperationFunction that unpacks the argument words into Sineplasma's parameters.
template <auto F>
void BindOperation(const uintptr_t* words) {
  using Traits = detail::OperationTraits<decltype(F)>;
  Traits::template Call<F>(words, std::make_index_sequence<Traits::kCount>{});
}

}  // namespace ombrel
