/*
 * Pins the error texts to what the system reports. Descriptions read "(code) message" with no line
 * break, and codes the system does not know give an empty text. The tests also cover taking the
 * last error at construction, truncating to a buffer, and CMsiException objects thrown by pointer.
 */
#include "support/errors.h"

#include <gtest/gtest.h>

namespace {

TEST(SysError, DescriptionIsTheCodeInParenthesesAndTheSystemText)
{
    const std::wstring text = SystemMessage(2, 255);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(L"(2) " + text, SysError(2).Description());
    EXPECT_NE(L'\n', text.back());
    EXPECT_NE(L'\r', text.back());
}

TEST(SysError, CodeWithoutSystemTextGivesTheCodeAlone)
{
    EXPECT_EQ(L"(57005) ", SysError(0xDEAD).Description());
    // The code prints as a signed 32-bit value: 0xE0012001 is 3758170113, and less 4294967296 that
    // gives -536797183. The trailing space stays because the message is empty.
    EXPECT_EQ(L"(-536797183) ", SysError(0xE0012001).Description());
}

TEST(SysError, DefaultTakesTheThreadsLastError)
{
    // The last error is set just before each construction, because the constructors read it at
    // that moment.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_ACCESS_DENIED), SysError().code);
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), CWinError(0).code);
}

TEST(CWinError, MessageHasNoParenthesesAndNoLineBreak)
{
    const std::wstring message = CWinError(5).Message();
    ASSERT_FALSE(message.empty());
    EXPECT_NE(L'(', message.front());
    EXPECT_EQ(std::wstring::npos, message.find(L"\r\n"));
    EXPECT_EQ(L"", CWinError(0xDEAD).Message());
}

TEST(CAppException, EmptyTextBecomesTheSystemMessage)
{
    EXPECT_EQ(CWinError(5).Message(), CAppException(5, L"").text);
    EXPECT_EQ(L"x", CAppException(5, L"x").text);
}

TEST(CAppException, GetErrorMessageTruncatesToTheBuffer)
{
    const CAppException error(5, L"0123456789");
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    // A four-character buffer holds three characters and the terminator.
    EXPECT_TRUE(error.GetErrorMessage(buffer, 4));
    EXPECT_EQ(std::wstring(L"012"), buffer);

    CAppException silent(0xDEAD, L"");
    ASSERT_EQ(L"", silent.text);
    wchar_t untouched[4] = {L'#', 0, 0, 0};
    // An empty text returns false before the buffer is touched, so the '#' survives.
    EXPECT_FALSE(static_cast<const CAppException&>(silent).GetErrorMessage(untouched, 4));
    EXPECT_EQ(L'#', untouched[0]);
}

TEST(Exception, KeepsItsTextOrDescribesItsCode)
{
    Exception loader(2, L"Cannot locate MSI library");
    EXPECT_EQ(2, loader.code);
    EXPECT_EQ(L"Cannot locate MSI library", loader.text);
    EXPECT_EQ(SysError(2).Description(), Exception(2, L"").text);
    EXPECT_EQ(L"", Exception(0, L"").text);
}

TEST(CMsiException, FailedResultsAreThrownWithTheirSystemText)
{
    EXPECT_NO_THROW(ThrowIfMsiFailed(0));
    try {
        ThrowIfMsiFailed(1603);
        FAIL() << "1603 must throw";
    } catch (CMsiException* error) {
        EXPECT_EQ(1603, error->code);
        EXPECT_EQ(CWinError(1603).Message(), error->text);
        // The framework's Delete must be what frees the object, so auto-delete is required.
        EXPECT_TRUE(error->m_bAutoDelete);
        error->Delete();
    }
    try {
        ThrowIfMsiFailed(1619, L"package did not open");
        FAIL() << "1619 must throw";
    } catch (CAppException* error) {
        EXPECT_EQ(L"package did not open", error->text);
        error->Delete();
    }
}

}  // namespace
