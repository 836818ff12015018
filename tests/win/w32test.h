#pragma once

// A tiny assertion framework for the Win32 layer's tests, which are built with MinGW and run
// under Wine without Qt (tests/win/run does both; ctest runs it as "win32_layer").
//
// The pattern: one tests/win/tst_<area>.cpp per layer file; it is built into tst_<area>.exe
// with every platform/win32/*.cpp and w32test_main.cpp, which initialises COM (single-threaded,
// as the GUI thread has it) and runs every registered test in file order.
//
//     #include "tests/win/w32test.h"
//     #include "platform/win32/diskspace.h"
//
//     W32_TEST(freeSpaceOfTheSystemVolume)
//     {
//         std::uint64_t bytes = 0;
//         W32_CHECK(win32::freeDiskSpace(L"C:\\", &bytes));
//         W32_CHECK(bytes > 0);
//         W32_COMPARE(someWideString, std::wstring(L"expected"));
//     }
//
// W32_CHECK(condition) and W32_COMPARE(actual, expected) end the test on failure and print
// where; W32_CHECK_MSG(condition, wideText) adds a text. A test that meets a documented gap of
// Wine (not of our code) calls W32_EXPECT_FAIL("why") first: its failure is then reported as
// XFAIL, and an unexpected pass as XPASS, which fails the run so the mark gets removed.
// A test that needs an entry point of its own (arguments, rerunning itself) defines
// "int main(" or "int wmain(" at the start of a line and is then linked without
// w32test_main.cpp (wmain with -municode); it must return non-zero on failure.
// w32test::helperPath(L"sleeper.exe") names a helper program built beside the test. Output is
// one line per test (PASS/FAIL/XFAIL/XPASS); the exit code is 0 only when nothing failed.

#include <windows.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace w32test {

struct Failure
{
};

struct Test
{
    const char *name;
    std::function<void()> body;
};

inline std::vector<Test> &registry()
{
    static std::vector<Test> tests;
    return tests;
}

struct State
{
    const char *expectedFailure = nullptr;
};

inline State &state()
{
    static State current;
    return current;
}

struct Registrar
{
    Registrar(const char *name, std::function<void()> body)
    {
        registry().push_back({ name, std::move(body) });
    }
};

inline std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

template<typename T> std::string describe(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

inline std::string describe(const std::wstring &value)
{
    return "\"" + narrow(value) + "\"";
}

inline std::string describe(const wchar_t *value)
{
    return describe(std::wstring(value ? value : L"(null)"));
}

inline std::string describe(const std::string &value)
{
    return "\"" + value + "\"";
}

[[noreturn]] inline void fail(const char *file, int line, const std::string &what)
{
    std::printf("    %s(%d): %s\n", file, line, what.c_str());
    std::fflush(stdout);
    throw Failure();
}

template<typename A, typename B>
void compare(const A &actual, const B &expected, const char *actualText, const char *expectedText,
    const char *file, int line)
{
    if (!(actual == expected))
        fail(file, line,
            std::string("compared values differ\n      actual   (") + actualText
                + "): " + describe(actual) + "\n      expected (" + expectedText
                + "): " + describe(expected));
}

// The directory of the running test program, with a trailing backslash.
inline std::wstring programDirectory()
{
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

inline std::wstring helperPath(const std::wstring &fileName)
{
    return programDirectory() + fileName;
}

// Runs every registered test; the number of failures is the exit code's reason.
inline int runAll()
{
    int failed = 0;
    int passed = 0;
    for (const Test &test : registry()) {
        state() = State();
        bool ok = true;
        try {
            test.body();
        } catch (const Failure &) {
            ok = false;
        }
        const char *expected = state().expectedFailure;
        if (ok && !expected) {
            std::printf("PASS   %s\n", test.name);
            ++passed;
        } else if (!ok && expected) {
            std::printf("XFAIL  %s (%s)\n", test.name, expected);
            ++passed;
        } else if (ok) {
            std::printf("XPASS  %s: passes although marked as a known Wine gap (%s)\n", test.name,
                expected);
            ++failed;
        } else {
            std::printf("FAIL!  %s\n", test.name);
            ++failed;
        }
        std::fflush(stdout);
    }
    std::printf("Totals: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace w32test

#define W32_CONCAT2(a, b) a##b
#define W32_CONCAT(a, b) W32_CONCAT2(a, b)

#define W32_TEST(name)                                                                             \
    static void name();                                                                            \
    static const w32test::Registrar W32_CONCAT(registrar_, name)(#name, &name);                    \
    static void name()

#define W32_CHECK(condition)                                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            w32test::fail(__FILE__, __LINE__, "check failed: " #condition);                        \
    } while (false)

#define W32_CHECK_MSG(condition, wideText)                                                         \
    do {                                                                                           \
        if (!(condition))                                                                          \
            w32test::fail(__FILE__, __LINE__,                                                      \
                std::string("check failed: " #condition " (") + w32test::narrow(wideText) + ")");  \
    } while (false)

#define W32_COMPARE(actual, expected)                                                              \
    w32test::compare((actual), (expected), #actual, #expected, __FILE__, __LINE__)

#define W32_EXPECT_FAIL(reason) (w32test::state().expectedFailure = (reason))
