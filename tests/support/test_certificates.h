#ifndef TESTS_SUPPORT_TEST_CERTIFICATES_H_
#define TESTS_SUPPORT_TEST_CERTIFICATES_H_

#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

// Certificates made at test time by make_test_certs.sh (the openssl command) in a folder of
// their own: a test CA, a server certificate it signed for localhost and 127.0.0.1, one it
// signed for another name, an expired one it signed, and a self-signed one.
class TestCertificates {
 public:
  // Throws std::runtime_error when openssl fails.
  TestCertificates();

  std::string caCert() const { return dir_.file("ca.pem"); }
  std::string serverCert() const { return dir_.file("server.pem"); }
  std::string serverKey() const { return dir_.file("server.key"); }
  std::string otherNameCert() const { return dir_.file("other.pem"); }
  std::string otherNameKey() const { return dir_.file("other.key"); }
  std::string selfSignedCert() const { return dir_.file("selfsigned.pem"); }
  std::string selfSignedKey() const { return dir_.file("selfsigned.key"); }
  // Signed by the CA for localhost and 127.0.0.1, but expired long ago.
  std::string expiredCert() const { return dir_.file("expired.pem"); }
  std::string expiredKey() const { return dir_.file("expired.key"); }

 private:
  TempDir dir_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_TEST_CERTIFICATES_H_
