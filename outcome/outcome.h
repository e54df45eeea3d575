#pragma once
// What an operation that can fail hands back: nothing when it worked; otherwise what was
// tried, on what, and why, with the system's error code when one caused it. Opening a
// port, starting a thread, opening a log and saving a file all answer this way, and the
// answer must be looked at.

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace fanbench {

struct Failure {
    std::string action;    // what was tried, as a verb: "open", "write to", "start"
    std::string target;    // on what: a device, a file; empty when nothing was reached
    std::string reason;    // why, in the user's words, with what to do when known
    std::error_code code;  // the system's error, when one caused it

    // "TARGET: REASON" (or the reason alone): the line a message shows under its title.
    std::string detail() const;
    // "cannot ACTION TARGET: REASON": a whole account for a status line or a log.
    std::string describe() const;
    // "Cannot ACTION TARGET: REASON.": the same as a sentence, for a message box.
    std::string sentence() const;

    // A failure caused by the system's error `code`, with its text as the reason.
    static Failure fromCode(std::string action, std::string target, std::error_code code);
};

class [[nodiscard]] Outcome {
  public:
    Outcome() = default;  // it worked
    Outcome(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    // Only for an outcome that is not ok().
    const Failure& failure() const { return *failure_; }

  private:
    std::optional<Failure> failure_;
};

// An outcome that carries a value when it worked.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : outcome_(std::move(failure)) {}

    bool ok() const { return outcome_.ok(); }
    explicit operator bool() const { return ok(); }
    const Outcome& outcome() const { return outcome_; }
    const Failure& failure() const { return outcome_.failure(); }
    // Only for a result that is ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T take() { return std::move(*value_); }

  private:
    Outcome outcome_;
    std::optional<T> value_;
};

}  // namespace fanbench
