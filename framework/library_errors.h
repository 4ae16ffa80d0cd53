#pragma once

#include <exception>

// What the standard library throws in this program when it reports a misuse
// (an index past the end, a string longer than max_size, ...): one small
// exception type holding the library's fixed message, instead of
// std::logic_error and std::runtime_error, whose message member drags a
// second, copy-on-write std::string implementation into the executable.
// Every catch (...) and catch (const std::exception&) still sees it;
// out of memory is still std::bad_alloc.
//
// The definitions (framework/library_errors.cpp) are linked into the setup
// executables and the framework's tests only.
class CLibraryError : public std::exception {
public:
    explicit CLibraryError(const char* message) noexcept : m_message(message) {}
    const char* what() const noexcept override { return m_message; }

private:
    const char* m_message;  // a literal of the library: never freed
};
