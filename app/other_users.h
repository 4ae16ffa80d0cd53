#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Counting the users logged on to the machine, from what the terminal
// services tell about each session.

// Connection states in the terminal services' order.
enum class ESessionState { Active, Connected, ConnectQuery, Shadow, Disconnected, Idle, Listen, Reset, Down, Init };

// Only active and disconnected sessions can carry a logged-on user; the
// others are not looked at further.
bool IsUserSessionState(ESessionState state);

// What the session's user token says. tokenRead is false when the token or
// either of its queries (user, groups) could not be read.
struct SessionUser {
    bool tokenRead = false;
    bool userSidValid = false;
    std::wstring account;  // "domain\user"; empty when the lookup failed
    bool hasLocalGroup = false;
    bool hasInteractiveGroup = false;
    bool hasLogonSessionGroup = false;
};

// An interactive user: a valid user, a known account, and all three groups.
bool IsInteractiveUser(const SessionUser& user);

struct SessionFacts {
    ESessionState state = ESessionState::Down;
    SessionUser user;  // read only for the states IsUserSessionState accepts
};

// Sessions in a user state whose user is interactive.
size_t CountInteractiveSessions(const std::vector<SessionFacts>& sessions);

// The message that stops setup when other users are logged on, for the count
// of interactive sessions (the current user's own included); empty when
// there is no other.
std::wstring OtherUsersMessage(size_t interactiveSessions);
