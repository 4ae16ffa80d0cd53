/*
 * Decides whether setup must stop because other users are logged on. A session counts only when
 * its state can carry a user and its token shows a complete interactive user. The count, which
 * includes the current user, is then turned into the text that stops setup.
 */
#include "app/other_users.h"

#include "support/decimal_text.h"

bool IsUserSessionState(ESessionState state)
{
    return state == ESessionState::Active || state == ESessionState::Disconnected;
}

bool IsInteractiveUser(const SessionUser& user)
{
    return user.tokenRead && user.userSidValid && !user.account.empty() && user.hasLocalGroup &&
           user.hasInteractiveGroup && user.hasLogonSessionGroup;
}

size_t CountInteractiveSessions(const std::vector<SessionFacts>& sessions)
{
    size_t count = 0;
    for (const SessionFacts& session : sessions)
        if (IsUserSessionState(session.state) && IsInteractiveUser(session.user)) ++count;
    return count;
}

std::wstring OtherUsersMessage(size_t interactiveSessions)
{
    // Zero sessions, or one (the current user's own), means no other user, so the empty text lets
    // setup go on.
    if (interactiveSessions <= 1) return std::wstring();
    if (interactiveSessions == 2)
        return L"There is 1 other user logged on to the computer.\n\n"
               L"You must switch to and log off this user before you can continue.";
    // From three sessions on, the others are counted: 4 sessions give "There are 3 other users".
    // The subtraction cannot wrap here because the count is at least 3.
    return L"There are " + DecimalText(static_cast<int64_t>(interactiveSessions - 1)) +
           L" other users logged on to the computer.\n\n"
           L"You must switch to and log off each user before you can continue.";
}
