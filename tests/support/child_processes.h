// Runs a piece of a test in several forked processes that start at the same
// moment, as concurrent requests do. Each child inherits the engine's state
// as the parent left it, runs body(index) and exits with what it returns
// (0 for success); it must not use gtest assertions.
#pragma once

#include <functional>
#include <vector>

// Exit statuses in index order; -1 for a child that did not exit normally.
std::vector<int> run_children(int count, const std::function<int(int index)>& body);
