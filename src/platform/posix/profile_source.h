#pragma once
// Where the POSIX backend takes the user's profile (home) folder from.

namespace bw {

// From now on the profile is the effective user's home in the user database,
// never $HOME: after root was given up, $HOME may still name root's.
void take_profile_from_user_database();

}  // namespace bw
