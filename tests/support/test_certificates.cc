/*
 * Runs the certificate script through bash with the temporary folder as its argument, and turns a
 * failed run into an exception carrying the script's error output.
 */
#include "tests/support/test_certificates.h"

#include <stdexcept>

#include "tests/support/child_process.h"

namespace test_support {

TestCertificates::TestCertificates() {
  SpawnOptions options;
  options.argv = {"/bin/bash", std::string(WVN_TEST_SUPPORT_DIR) + "/make_test_certs.sh",
                  dir_.path()};
  const RunResult result = runProgram(options, 60s);
  if (result.exitCode() != 0) {
    throw std::runtime_error("make_test_certs.sh failed: " + result.err);
  }
}

}  // namespace test_support
