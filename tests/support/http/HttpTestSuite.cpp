/*
 * Readies the process once per suite: proxy variables go first, then libcurl starts, then the
 * generated CA becomes trusted; tear-down undoes the last two in reverse.
 */
#include "tests/support/http/HttpTestSuite.h"

#include <stdlib.h>

#include "common/HttpRequest.h"
#include "tests/support/http/TestCertificates.h"

namespace TestSupport {

void HttpTestSuite::SetUpTestSuite() {
  // HTTP_PROXY is not listed because libcurl ignores its upper-case form.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "no_proxy", "NO_PROXY"})
    unsetenv(name);
  ASSERT_TRUE(Web::HttpRequest::GlobalInit());
  ASSERT_TRUE(TestCertificates::Get().ok) << "openssl could not make the test certificates";
  Web::HttpRequest::SetTrustedCertificates(TestCertificates::Get().caFile);
}

void HttpTestSuite::TearDownTestSuite() {
  Web::HttpRequest::SetTrustedCertificates({});
  Web::HttpRequest::GlobalCleanup();
}

}  // namespace TestSupport
