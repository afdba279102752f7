// The one shape of result for platform operations that can fail: done, or what failed
// and why, in words for people. Both are [[nodiscard]], so no failure goes unread.
//   Outcome     done, or a refusal: why not (and, where it helps, what was refused)
//   Refused     an Outcome that failed
//   Result<T>   a value, or the Outcome that says why there is none
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace glzp::platform {

// Empty refusal: done. Else why not, for people; what names the thing refused (a
// device, a file, an option, a name) when the refusal does not say it already.
struct [[nodiscard]] Outcome {
  Outcome() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): return {"why"} reads as what it is
  Outcome(std::string refusal, std::string what = {})
      : refusal(std::move(refusal)), what(std::move(what)) {}

  std::string refusal;
  std::string what;

  bool Ok() const { return refusal.empty(); }
  // "what: refusal", or the refusal alone when nothing is named; empty when done.
  std::string Text(std::string_view separator = ": ") const {
    if (what.empty() || refusal.empty()) return refusal;
    return what + std::string(separator) + refusal;
  }
};

// A failure; why must not be empty.
inline Outcome Refused(std::string what, std::string why) {
  return Outcome{std::move(why), std::move(what)};
}

// A value, or why there is none. Reading the value of a failed result is a fault of
// the caller, as with std::optional.
template <typename T>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a value is a result, as with optional
  Result(T value) : value(std::move(value)) {}
  // A failed outcome; one that is Ok would be a result without a value or a reason.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Outcome failure) : failure(std::move(failure)) {}

  bool Ok() const { return value.has_value(); }
  explicit operator bool() const { return Ok(); }
  const T& operator*() const& { return *value; }
  T& operator*() & { return *value; }
  T&& operator*() && { return std::move(*value); }
  const T* operator->() const { return &*value; }
  T* operator->() { return &*value; }
  // Done when there is a value, else why not.
  const Outcome& Failure() const { return failure; }

 private:
  std::optional<T> value;
  Outcome failure;
};

}  // namespace glzp::platform
