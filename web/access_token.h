// The token that guards the web view on any address other than loopback:
// made, compared and looked for in a request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace web {

struct HttpRequest;

// Length of a token made by NewToken: 32 random bytes as hexadecimal digits.
inline constexpr std::size_t kTokenLength = 64;
inline constexpr std::size_t kTokenBytes = kTokenLength / 2;

// The token of `bytes` (kTokenBytes of them from a good random source) in
// lower-case hexadecimal.
std::string TokenText(std::span<const std::uint8_t, kTokenBytes> bytes);
// A new token from the system's random source.
std::string NewToken();

// Whether `given` equals `expected`, in a time that depends only on the
// length of `expected`: where a mismatch lies is not told by how long the
// comparison took.
bool TokensEqual(std::string_view given, std::string_view expected);

// Who may ask: on a loopback address everyone on this machine; elsewhere
// only requests that carry the token.
struct AccessRule {
  bool tokenNeeded = false;
  std::string token;  // not empty when tokenNeeded
};

// The rule of a server listening on `address`: no token on a loopback
// address, else `token`.
AccessRule AccessRuleFor(std::uint32_t address, const std::string& token);

// Whether `request` may be answered: no token needed, or its
// "Authorization: Bearer TOKEN" header or its "token" query value carries
// the right one.
bool Authorized(const AccessRule& rule, const HttpRequest& request);

}  // namespace web
