// A test certificate authority and server certificates, made with the openssl program the first
// time they are asked for and kept in a temporary folder until the test program ends.
#pragma once

#include <string>

namespace TestSupport {

struct TestCertificates {
  std::string caFile;             // PEM of the test CA (trust this one)
  std::string serverCert;         // signed by the CA for 127.0.0.1 and localhost
  std::string serverKey;
  std::string wrongHostCert;      // signed by the CA for another host name only
  std::string wrongHostKey;
  std::string selfSignedCert;     // not signed by the CA, for 127.0.0.1
  std::string selfSignedKey;
  std::string expiredCert;        // signed by the CA for 127.0.0.1, valid until yesterday
  std::string expiredKey;
  bool ok = false;

  // Made once per process; `ok` says whether openssl produced all of them.
  static const TestCertificates& Get();
};

}  // namespace TestSupport
