/*
 * Exercises Result and the TRY and TRY_AT macros through small lambdas and functions that return
 * early on a failure. Several tests drive a Step, whose methods succeed or fail on request and
 * count their runs, so a test sees not only what came back but also how far the caller got. The
 * cases go from plain values and Result<void> to move-only values, an error type other than Error,
 * and a path put before an error's message. Static assertions pin which types convert implicitly,
 * and the last test covers the optional-like access.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace foldmatch;

namespace {

// A step that succeeds with `value` or fails with the given error, counting how often it ran.
struct Step {
    // Both methods raise this before they look at `fail`, so a failing run counts too.
    int runs = 0;

    // Both returns convert implicitly: an Error becomes a failed Result and an int a successful
    // one.
    Result<int> number(bool fail, int value = 0)
    {
        ++runs;
        if (fail)
            return Error{ENOENT, "no such file: a.txt"};
        return value;
    }

    Result<void> check(bool fail)
    {
        ++runs;
        if (fail)
            return Error{EACCES, "cannot read b.txt"};
        // Empty braces are the success of a Result without a value.
        return {};
    }
};

TEST(Try, PassesTheValueOnAndStopsAtTheFirstFailureWithItsCodeAndMessage)
{
    struct Case {
        char const* name;
        bool firstFails;
        bool checkFails;
        bool secondFails;
        Result<int> expected;
        int runs; // steps that ran: nothing after a failure does
    };
    Case const cases[] = {
        {"all succeed", false, false, false, 40 + 2, 3},
        {"the first fails", true, false, false, Error{ENOENT, "no such file: a.txt"}, 1},
        {"the check fails", false, true, false, Error{EACCES, "cannot read b.txt"}, 2},
        {"the last fails", false, false, true, Error{ENOENT, "no such file: a.txt"}, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Step step;
        int reachedEnd = 0;
        // The return type has to be spelled out: TRY returns the error from the lambda itself,
        // while the last line returns an int, and both must become a Result<int>.
        auto sum = [&]() -> Result<int> {
            int first = TRY(step.number(c.firstFails, 40));
            // The check sits between the two numbers, so its failure leaves `second` unasked: runs
            // is 2 and reachedEnd stays 0.
            TRY(step.check(c.checkFails));
            int second = TRY(step.number(c.secondFails, 2));
            ++reachedEnd;
            return first + second;
        };
        Result<int> got = sum();
        EXPECT_EQ(step.runs, c.runs);
        // An ASSERT, because the branches below read value() or error() from both Results, which
        // must therefore agree on what they hold.
        ASSERT_EQ(got.ok(), c.expected.ok());
        EXPECT_EQ(static_cast<bool>(got), got.ok());
        if (c.expected.ok()) {
            EXPECT_EQ(got.value(), c.expected.value());
            EXPECT_EQ(reachedEnd, 1);
        } else {
            EXPECT_EQ(got.error().code, c.expected.error().code);
            EXPECT_EQ(got.error().message, c.expected.error().message);
            EXPECT_EQ(reachedEnd, 0);
        }
    }
}

TEST(Try, ResultOfVoidPassesOrFailsAsAWhole)
{
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing check" : "passing check");
        Step step;
        bool after = false;
        auto run = [&]() -> Result<void> {
            TRY(step.check(fail));
            after = true;
            return {};
        };
        Result<void> got = run();
        EXPECT_EQ(got.ok(), !fail);
        EXPECT_EQ(after, !fail);
        if (fail) {
            EXPECT_EQ(got.error().code, EACCES);
            EXPECT_EQ(got.error().message, "cannot read b.txt");
        }
    }
    // An error turns a value's Result into a Result of another kind, here one without a value.
    Step step;
    auto fromValue = [&]() -> Result<void> {
        // Only the error has to cross from Result<int> to Result<void>; a value would be dropped
        // here.
        TRY(step.number(true));
        return {};
    };
    Result<void> got = fromValue();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().code, ENOENT);
}

TEST(Try, EvaluatesItsExpressionOnce)
{
    Step step;
    // TRY stands inside a larger expression: 7 * 2 gives 14. A macro that evaluated its argument
    // twice could still give 14 but would leave runs at 2.
    auto once = [&]() -> Result<int> { return TRY(step.number(false, 7)) * 2; };
    Result<int> got = once();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 14);
    EXPECT_EQ(step.runs, 1);
}

TEST(Try, MovesValuesThatCannotBeCopied)
{
    // A unique_ptr cannot be copied, so a TRY that tried to copy the value out would not compile
    // in the lambdas below.
    auto make = [](bool fail) -> Result<std::unique_ptr<std::string>> {
        if (fail)
            return Error{EIO, "read failed"};
        return std::make_unique<std::string>("kept");
    };
    // From a temporary.
    auto fromTemporary = [&](bool fail) -> Result<std::unique_ptr<std::string>> {
        std::unique_ptr<std::string> p = TRY(make(fail));
        *p += " and changed";
        // Returning a local moves it into the Result, so no std::move is needed.
        return p;
    };
    Result<std::unique_ptr<std::string>> got = fromTemporary(false);
    ASSERT_TRUE(got.ok());
    ASSERT_NE(got.value(), nullptr);
    EXPECT_EQ(*got.value(), "kept and changed");
    Result<std::unique_ptr<std::string>> failed = fromTemporary(true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, EIO);
    EXPECT_EQ(failed.error().message, "read failed");

    // From a named Result, whose value then moves out.
    auto fromNamed = [&]() -> Result<std::vector<std::unique_ptr<std::string>>> {
        Result<std::unique_ptr<std::string>> named = make(false);
        std::vector<std::unique_ptr<std::string>> out;
        // TRY on a named Result takes the value out of it. A moved-from unique_ptr is null, which
        // the next line uses as proof.
        out.push_back(TRY(named));
        EXPECT_EQ(named.value(), nullptr) << "the value was copied, not moved";
        return out;
    };
    auto list = fromNamed();
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.value().size(), 1u);
    EXPECT_EQ(*list.value()[0], "kept");

    // value() of an rvalue moves too.
    std::unique_ptr<std::string> taken = make(false).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "kept");
}

// An error type of the caller's own passes through as it is.
struct Refusal {
    std::string reason;
    int attempts = 0;
};

TEST(Try, CarriesAnErrorTypeOfItsOwn)
{
    auto refuse = [](bool fail) -> Result<std::string, Refusal> {
        if (fail)
            return Refusal{"busy", 3};
        return std::string("granted");
    };
    // The value type changes from std::string to std::size_t on the way, while Refusal is the
    // error type on both sides. "granted" has 7 characters, hence the 7 below.
    auto ask = [&](bool fail) -> Result<std::size_t, Refusal> {
        std::string answer = TRY(refuse(fail));
        return answer.size();
    };
    Result<std::size_t, Refusal> granted = ask(false);
    ASSERT_TRUE(granted.ok());
    EXPECT_EQ(granted.value(), 7u);
    Result<std::size_t, Refusal> refused = ask(true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, "busy");
    EXPECT_EQ(refused.error().attempts, 3);
}

// A number or a flag returned by mistake from a function answering a Result must not compile as a failure.
static_assert(!std::is_convertible_v<int, Error>);
static_assert(!std::is_convertible_v<bool, Result<void>>);
static_assert(!std::is_convertible_v<int, Result<std::string>>);
// This conversion must stay implicit, since `return Error{...}` in the functions above relies on
// it.
static_assert(std::is_convertible_v<Error, Result<void>>);

}

namespace {

Result<int> numberAt(std::string const& path, Step& step, bool fail)
{
    int value = TRY_AT(path, step.number(fail, 7));
    return value * 2;
}

Result<void> checkAt(std::string const& path, Step& step, bool fail)
{
    TRY_AT(path, step.check(fail));
    return {};
}

}

// TRY_AT passes a value on as TRY does, and a failure with the path in front of its text; the code and
// the domain stay.
TEST(TryAt, NamesThePathOfAFailureAndKeepsItsCode)
{
    // One Step serves the four calls below, two through numberAt and two through checkAt, so runs
    // ends at 4: TRY_AT evaluates its expression once as well.
    Step step;
    Result<int> doubled = numberAt("/data", step, false);
    ASSERT_TRUE(doubled.ok());
    EXPECT_EQ(doubled.value(), 14);
    Result<int> missing = numberAt("/data/a.txt", step, true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().message, "/data/a.txt: no such file: a.txt");
    EXPECT_TRUE(checkAt("/b", step, false).ok());
    Result<void> refused = checkAt("/b", step, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "/b: cannot read b.txt");
    EXPECT_EQ(step.runs, 4);

    Error withDomain = errorAt("/c", Error{3, "denied", "g-io-error-quark"});
    EXPECT_EQ(withDomain.message, "/c: denied");
    EXPECT_EQ(withDomain.code, 3);
    EXPECT_EQ(withDomain.domain, "g-io-error-quark");
}

// The reading std::optional offers: a held value through -> and *, and value_or's fallback only after
// a failure.
TEST(ResultValue, ReadsLikeAnOptional)
{
    Result<std::string> held = std::string("kept");
    Result<std::string> failed = Error{ENOENT, "gone"};
    EXPECT_EQ(held->size(), 4u);
    EXPECT_EQ(*held, "kept");
    EXPECT_EQ(held.value_or("other"), "kept");
    EXPECT_EQ(failed.value_or("other"), "other");
    // Dereferencing an rvalue Result allows the text to be moved out, so `held` is not read again
    // after this.
    std::string moved = *std::move(held);
    EXPECT_EQ(moved, "kept");
    EXPECT_EQ(Result<std::string>(Error{1, "x"}).value_or(std::string("fallback")), "fallback");
}
