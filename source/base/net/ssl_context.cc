/*
 * Configures a TLS client context in makeContext() and keeps the result in a function-local
 * static, so all callers of sslContext() share one object.
 */
#include "base/net/ssl_context.h"

#include <openssl/ssl.h>

#include "base/logging.h"

namespace base {

namespace {

boost::asio::ssl::context makeContext() {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  SSL_CTX* native = context.native_handle();
  SSL_CTX_set_options(native, SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1);
  CHECK(SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) == 1);

  context.set_verify_mode(boost::asio::ssl::verify_peer);
  boost::system::error_code error;
  // The error_code overload does not throw, so a context is returned even when loading fails.
  context.set_default_verify_paths(error);
  // Without trust anchors every handshake fails verification; that is the safe outcome.
  if (error)
    LOG(LS_ERROR) << "Unable to load the default trust store: " << error.message();
  return context;
}

}  // namespace

boost::asio::ssl::context& sslContext() {
  static boost::asio::ssl::context context = makeContext();
  return context;
}

}  // namespace base
