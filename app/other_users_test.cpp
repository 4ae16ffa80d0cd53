/*
 * Checks the session count and the message together, case by case, so each count is also checked
 * against the text it leads to. User builds a session user that passes every check, and each
 * variant below clears a single field of it.
 */
#include "app/other_users.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Session = SessionFacts;

// The fields in declaration order: token read, valid SID, account, then the local, interactive and
// logon-session groups.
SessionUser User(const wchar_t* account)
{
    return SessionUser{true, true, account, true, true, true};
}

TEST(OtherUsers, CountsActiveAndDisconnectedInteractiveSessions)
{
    SessionUser noLocal = User(L"D\\b");
    noLocal.hasLocalGroup = false;
    SessionUser noInteractive = User(L"D\\c");
    noInteractive.hasInteractiveGroup = false;
    SessionUser noLogonSession = User(L"D\\d");
    noLogonSession.hasLogonSessionGroup = false;
    // An empty account alone makes the user non-interactive, even with every group present.
    SessionUser noAccount = User(L"");
    SessionUser invalidSid = User(L"D\\e");
    invalidSid.userSidValid = false;
    SessionUser unreadable = User(L"D\\f");
    unreadable.tokenRead = false;

    // In these cases a disconnected session counts like an active one. An account of "\c", with no
    // domain part, still counts, since only an empty account is refused.
    const struct {
        const char* name;
        std::vector<Session> sessions;
        size_t count;
        const wchar_t* message;  // null: setup goes on
    } cases[] = {
        {"one", {{ESessionState::Active, User(L"D\\me")}}, 1, nullptr},
        {"none", {}, 0, nullptr},
        {"two",
         {{ESessionState::Active, User(L"D\\me")}, {ESessionState::Active, User(L"D\\a")}},
         2,
         L"There is 1 other user logged on to the computer.\n\nYou must switch to and log off this user before you "
         L"can continue."},
        {"four, one disconnected",
         {{ESessionState::Active, User(L"D\\me")},
          {ESessionState::Disconnected, User(L"D\\a")},
          {ESessionState::Active, User(L"D\\b")},
          {ESessionState::Active, User(L"\\c")}},
         4,
         L"There are 3 other users logged on to the computer.\n\nYou must switch to and log off each user before you "
         L"can continue."},
        {"listening and idle do not count",
         {{ESessionState::Active, User(L"D\\me")},
          {ESessionState::Listen, User(L"D\\a")},
          {ESessionState::Idle, User(L"D\\b")},
          {ESessionState::Connected, User(L"D\\c")},
          {ESessionState::Down, User(L"D\\d")}},
         1, nullptr},
        {"incomplete users do not count",
         {{ESessionState::Active, User(L"D\\me")},
          {ESessionState::Active, noLocal},
          {ESessionState::Active, noInteractive},
          {ESessionState::Disconnected, noLogonSession},
          {ESessionState::Active, noAccount},
          {ESessionState::Active, invalidSid},
          {ESessionState::Active, unreadable}},
         1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t count = CountInteractiveSessions(c.sessions);
        EXPECT_EQ(count, c.count);
        // A null message stands for the empty text, which setup takes as going on.
        EXPECT_EQ(OtherUsersMessage(count), c.message ? c.message : L"");
    }
}

TEST(OtherUsers, PluralMessageCountsTheOthers)
{
    // 11 sessions give 10 others, so the number is built from the count minus one, not written
    // into the text.
    EXPECT_NE(OtherUsersMessage(11).find(L"There are 10 other users"), std::wstring::npos);
}

}  // namespace
