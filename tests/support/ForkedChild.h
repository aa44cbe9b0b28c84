#pragma once

#include <chrono>
#include <functional>
#include <optional>

// Runs `body` in a child made by fork(), as a program that forks after using our code does. The child ends
// with exit() and the body's answer as its status, so its static objects are torn down as a program's are
// (an exception counts as status 1). Waits for the child for at most `limit` and kills it after that.
// Answers its exit status; nothing when it had to be killed or did not end by exit().
std::optional<int> runInForkedChild(const std::function<int()>& body, std::chrono::seconds limit);
