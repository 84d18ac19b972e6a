#ifndef BASE_NET_SSL_CONTEXT_H
#define BASE_NET_SSL_CONTEXT_H

#include <boost/asio/ssl/context.hpp>

namespace base {

// The process's one TLS client context, made on first use: TLS 1.2 or later, the server's
// certificate verified against the default trust store (OpenSSL's default paths, which honour
// SSL_CERT_FILE and SSL_CERT_DIR). Each stream adds the check of the server's name. There is no
// way to relax it.
boost::asio::ssl::context& sslContext();

}  // namespace base

#endif  // BASE_NET_SSL_CONTEXT_H
