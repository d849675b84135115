#include "web/access_token.h"

#include <array>
#include <random>

#include "web/http_request.h"
#include "web/web_address.h"

namespace web {

std::string TokenText(std::span<const std::uint8_t, kTokenBytes> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kTokenLength);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string NewToken() {
  // std::random_device reads the kernel's random source (getrandom) with
  // the GNU library, which is what a secret needs.
  std::random_device source;
  std::array<std::uint8_t, kTokenBytes> bytes{};
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(source());
  return TokenText(bytes);
}

bool TokensEqual(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is looked at whatever `given` holds, and the
  // differences are gathered without an early way out; a different length
  // is one more difference, not a shortcut.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other =
        i < given.size() ? static_cast<unsigned char>(given[i]) : static_cast<unsigned char>(0);
    difference |= static_cast<unsigned>(other ^ static_cast<unsigned char>(expected[i]));
  }
  // Keeps the compiler from turning the loop back into one that stops at
  // the first difference.
  volatile unsigned result = difference;
  return result == 0 && !expected.empty();
}

AccessRule AccessRuleFor(std::uint32_t address, const std::string& token) {
  AccessRule rule;
  rule.tokenNeeded = !IsLoopback(address);
  if (rule.tokenNeeded)
    rule.token = token;
  return rule;
}

bool Authorized(const AccessRule& rule, const HttpRequest& request) {
  if (!rule.tokenNeeded)
    return true;
  constexpr std::string_view kBearer = "Bearer ";
  bool granted = false;
  if (request.authorization.size() > kBearer.size() &&
      request.authorization.compare(0, kBearer.size(), kBearer) == 0) {
    granted =
        TokensEqual(std::string_view(request.authorization).substr(kBearer.size()), rule.token);
  }
  // Both ways are compared, so that which one carried the token is not
  // told by the time either.
  const std::string* query = request.QueryValue("token");
  const bool byQuery = query != nullptr && TokensEqual(*query, rule.token);
  return granted || byQuery;
}

}  // namespace web
