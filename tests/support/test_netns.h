// Tests that need fixed ports of loopback addresses (a service's port 80,
// 9000, ...) run inside network, process and mount namespaces of their own,
// so the machine's own network, name servers and processes are never
// touched and test programs running side by side never meet.
//
// The outside test calls test_run_in_namespaces, which runs this test
// program again under unshare with tests/dvrcore/net/ns_init.py as the first
// process (loopback up, a resolver file of its own), selecting the inside
// tests (named DISABLED_..., so that a normal run skips them).  The inside
// tests check test_inside_namespaces first.
#pragma once

#include <string>

// Why namespaces cannot be made here ("" when they can): not root, no
// unshare/ip/python3, the board build, or unshare refused.
std::string test_namespaces_unavailable();
// Runs this program inside new namespaces with --gtest_filter=`filter` and
// the disabled tests allowed, with the environment variable `var` set to 1;
// its exit status and output in *out.
int test_run_in_namespaces(const std::string& filter, const char* var, std::string* out);
// True only in a program started so: `var` is 1 and the first process of
// the namespace is ns_init.py.
bool test_inside_namespaces(const char* var);
