#include "check/proxy.h"

#include <cstdlib>
#include <initializer_list>

namespace kelt::check {
namespace {

/// "http://user:password@proxy:3128" without the part before the "@".
std::string withoutUser(const std::string& address) {
  const std::size_t scheme = address.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || at < start) return address;
  return address.substr(0, start) + address.substr(at + 1);
}

/// The first of the variables that is set to something.
std::string named(std::initializer_list<const char*> names, std::string& value) {
  for (const char* name : names) {
    const char* found = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): there is one thread
    if (found == nullptr || *found == '\0') continue;
    value = found;
    return name;
  }
  return {};
}

}  // namespace

std::string proxySentence() {
  std::string address;
  std::string except;
  const std::string variable = named({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, address);
  if (variable.empty()) return {};
  const std::string exception = named({"no_proxy", "NO_PROXY"}, except);
  return variable + " names the proxy " + withoutUser(address) +
         (exception.empty() ? std::string() : ", and " + exception + " excepts " + except);
}

}  // namespace kelt::check
