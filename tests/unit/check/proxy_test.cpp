#include "check/proxy.h"

#include <cstdlib>
#include <gtest/gtest.h>

using kelt::check::proxySentence;

namespace {

class Proxy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(Proxy, IsNoneWithoutAVariable) {
  EXPECT_EQ(proxySentence(), "");
}

TEST_F(Proxy, IsNoneForHttpAlone) {
  ::setenv("http_proxy", "http://proxy:1", 1);
  EXPECT_EQ(proxySentence(), "");
}

TEST_F(Proxy, IsThatOfTheFirstVariableThatActs) {
  ::setenv("ALL_PROXY", "last:1", 1);
  EXPECT_EQ(proxySentence(), "ALL_PROXY names the proxy last:1");
  ::setenv("https_proxy", "http://first:1", 1);
  ::setenv("no_proxy", "localhost", 1);
  EXPECT_EQ(proxySentence(), "https_proxy names the proxy http://first:1, and no_proxy excepts localhost");
  ::setenv("https_proxy", "", 1);
  EXPECT_EQ(proxySentence(), "ALL_PROXY names the proxy last:1, and no_proxy excepts localhost");
}

TEST_F(Proxy, IsShownWithoutItsPassword) {
  for (const char* address : {"http://user:pass@proxy:3128", "http://user:p@ss@proxy:3128"}) {
    ::setenv("HTTPS_PROXY", address, 1);
    EXPECT_EQ(proxySentence(), "HTTPS_PROXY names the proxy http://proxy:3128");
  }
  ::setenv("HTTPS_PROXY", "user:pass@proxy:3128", 1);
  EXPECT_EQ(proxySentence(), "HTTPS_PROXY names the proxy proxy:3128");
}

}  // namespace
