// The program's own standard-library throw helpers (linked into this test
// program as into the setup executables): what the library reports still
// arrives as an exception that catch (...) and std::exception see, with the
// library's message, on any thread; out of memory is still std::bad_alloc.
#include "framework/library_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/unique_handle.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

TEST(LibraryErrorsTest, IndexPastTheEndThrowsTheLibrarysMessage)
{
    const std::wstring text = L"abc";
    try {
        (void)text.at(7);
        FAIL() << "at() past the end did not throw";
    } catch (const CLibraryError& error) {
        EXPECT_NE(std::strstr(error.what(), "basic_string"), nullptr) << error.what();
    }
}

TEST(LibraryErrorsTest, TooLongAStringIsCaughtAsStdException)
{
    std::string text;
    bool caught = false;
    try {
        text.reserve(text.max_size() + 1);
    } catch (const std::exception& error) {
        caught = std::strlen(error.what()) > 0;
    }
    EXPECT_TRUE(caught);
}

TEST(LibraryErrorsTest, OutOfMemoryIsStillBadAlloc)
{
    std::allocator<int> allocator;
    EXPECT_THROW((void)allocator.allocate(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
}

// A thread of its own: unwinding and the exception's storage work off the
// main thread too.
DWORD WINAPI ThrowOnThread(void* result)
{
    try {
        std::vector<int> numbers(3);
        (void)numbers.at(3);
    } catch (...) {
        *static_cast<bool*>(result) = true;
    }
    return 0;
}

TEST(LibraryErrorsTest, CaughtOnAnotherThread)
{
    bool caught = false;
    const UniqueKernelHandle thread(CreateThread(nullptr, 0, ThrowOnThread, &caught, 0, nullptr));
    ASSERT_TRUE(thread);
    WaitForSingleObject(thread.Get(), INFINITE);
    EXPECT_TRUE(caught);
}

}  // namespace
