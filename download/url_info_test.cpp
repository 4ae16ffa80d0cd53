#include "download/url_info.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const wchar_t* url;
    const wchar_t* host;
    const wchar_t* object;
    const wchar_t* fileName;
    const wchar_t* hostName;
    uint16_t port;
    const wchar_t* userName = L"";
    const wchar_t* password = L"";
};
void PrintTo(const UrlCase& c, std::ostream* out)
{
    for (const wchar_t* at = c.url; *at; ++at) *out << static_cast<char>(*at < 128 ? *at : '?');
}

class UrlInfoTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlInfoTest, SplitsUrl)
{
    const UrlCase& c = GetParam();
    const CUrlInfo info(c.url);
    EXPECT_EQ(info.url, c.url);
    EXPECT_EQ(info.host, c.host);
    EXPECT_EQ(info.object, c.object);
    EXPECT_EQ(info.fileName, c.fileName);
    EXPECT_EQ(info.HostName(), c.hostName);
    EXPECT_EQ(info.Port(), c.port);
    EXPECT_EQ(info.UserName(), c.userName);
    EXPECT_EQ(info.Password(), c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlInfoTest,
    ::testing::Values(
        UrlCase{L"http://example.test/dir/setup.msi", L"example.test", L"/dir/setup.msi", L"setup.msi", L"example.test", 80},
        // The port stays in host; segments connect to it.
        UrlCase{L"http://127.0.0.30:8030/files/a.bin", L"127.0.0.30:8030", L"/files/a.bin", L"a.bin", L"127.0.0.30", 8030},
        UrlCase{L"HTTP://Host/x?name=a/b", L"Host", L"/x?name=a/b", L"b", L"Host", 80},
        UrlCase{L"http://host", L"host", L"/", L"host", L"host", 80},
        UrlCase{L"http://host/dir/", L"host", L"/dir/", L"", L"host", 80},
        UrlCase{L"http://host:/f", L"host:", L"/f", L"f", L"host", 80},
        UrlCase{L"http://[::1]:8031/f", L"[::1]:8031", L"/f", L"f", L"::1", 8031},
        UrlCase{L"http://[::1]/f", L"[::1]", L"/f", L"f", L"::1", 80},
        // Not a port: nothing to connect to.
        UrlCase{L"http://host:99999/f", L"host:99999", L"/f", L"f", L"host", 0},
        UrlCase{L"http://host:8o/f", L"host:8o", L"/f", L"f", L"host", 0},
        // Credentials are not part of the name or the port.
        UrlCase{L"http://ann:s3cret@host:8032/f", L"ann:s3cret@host:8032", L"/f", L"f", L"host", 8032, L"ann", L"s3cret"},
        UrlCase{L"http://ann@[::1]/f", L"ann@[::1]", L"/f", L"f", L"::1", 80, L"ann"},
        UrlCase{L"http://ann:p@ss:w@host/f", L"ann:p@ss:w@host", L"/f", L"f", L"host", 80, L"ann", L"p@ss:w"}));

TEST(UrlInfo, ParseResetsProbeResults)
{
    CUrlInfo info(L"http://a/b");
    info.contentLength = 5;
    info.statusCode = 200;
    info.acceptsRanges = true;
    info.lastModified.year = 2020;
    info.Parse(L"http://c/d");
    EXPECT_EQ(info.host, L"c");
    EXPECT_EQ(info.contentLength, 0u);
    EXPECT_EQ(info.statusCode, 0);
    EXPECT_FALSE(info.acceptsRanges);
    EXPECT_EQ(info.lastModified.year, 0);
}

}  // namespace
