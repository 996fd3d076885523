/*
 * Checks a holder for one function of any signature, called either with plain arguments or with a
 * list of wrapped values. The arguments are matched against the function's parameters at run time,
 * so a mismatch appears as an exception, not a compile error.
 */
#include "framework/events/event_body.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KestFramework::Events;

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

TEST(EventBody, CallsDirectlyOrDynamicallyAndLetsErrorsThrough) {
    std::vector<std::string> calls;
    EventBody body(EventAction<int, std::string>([&](int n, const std::string& s) {
        if (n < 0) throw std::runtime_error("negative");
        calls.push_back(std::to_string(n) + s);
    }));
    body.Invoke(1, std::string("a"));
    EXPECT_EQ(calls, (std::vector<std::string>{"1a"}));
    // Errors of a direct call are not caught by the body.
    EXPECT_THROW(body.Invoke(-1, std::string("a")), std::runtime_error);
    // Wrong number or type of values.
    EXPECT_THROW(body.Invoke(1), ParameterCountMismatch);
    // The count fits here, but the second int does not match the string parameter. One argument
    // for two parameters fails on the count instead.
    EXPECT_THROW(body.Invoke(1, 2), ArgumentTypeMismatch);
    // DynamicInvoke with values of the exact types works too.
    const std::vector<EventValue> values{EventValue(2), EventValue(std::string("b"))};
    body.DynamicInvoke(values);
    EXPECT_EQ(calls, (std::vector<std::string>{"1a", "2b"}));
}

TEST(EventBody, ConvertsDerivedValuesForABaseParameter) {
    Base* got = nullptr;
    EventBody body;
    body.Func(EventAction<Base*>([&](Base* b) { got = b; }));
    Derived d;
    // A Derived pointer is passed where the function takes a Base pointer, and the body converts
    // it.
    body.Invoke(&d);
    EXPECT_EQ(got, &d);
    EXPECT_TRUE(body.Func().As<Base*>() != nullptr);
    // The typed lookup matches the declared parameter exactly, although a call accepts a Derived
    // pointer.
    EXPECT_EQ(body.Func().As<Derived*>(), nullptr);
    EXPECT_EQ(body.Func().ParameterCount(), 1u);
}

TEST(EventBody, WithoutAFunctionEveryCallFails) {
    EventBody body;
    EXPECT_FALSE(body.Func());
    EXPECT_THROW(body.Invoke(), std::bad_function_call);
    // An empty list fits a function without parameters, so the error comes from the missing
    // function, not from the count.
    EXPECT_THROW(body.DynamicInvoke({}), std::bad_function_call);
}

}  // namespace
