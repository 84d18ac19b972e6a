#!/usr/bin/env bash
# Makes the certificates that TLS tests use, in the folder given as the only argument:
#   ca.pem, ca.key                  a test certificate authority
#   server.pem, server.key          signed by it, for localhost and 127.0.0.1
#   other.pem, other.key            signed by it, for other.invalid only (a name mismatch)
#   selfsigned.pem, selfsigned.key  self-signed, for localhost and 127.0.0.1 (untrusted)
#   expired.pem, expired.key        signed by the CA for localhost and 127.0.0.1, expired in 2020
# Keys are P-256 (fast to make); everything else is valid for 30 days from now.
set -euo pipefail

out=${1:?usage: make_test_certs.sh <folder>}
mkdir -p "$out"
cd "$out"

key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null
}

key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj "/CN=Wvn Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

signed() {
  local name=$1 alt=$2
  key "$name.key"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "/CN=${name}" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$alt" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" \
    -days 30 -extfile "$name.ext" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

signed server "DNS:localhost,IP:127.0.0.1"
signed other "DNS:other.invalid"

key selfsigned.key
openssl req -x509 -new -key selfsigned.key -out selfsigned.pem -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null

# Expired: only "openssl ca" takes a start and an end date in the past.
key expired.key
openssl req -new -key expired.key -out expired.csr -subj "/CN=expired" 2>/dev/null
mkdir -p ca.db
: >ca.db/index.txt
echo 01 >ca.db/serial
cat >ca.db/ca.cnf <<'CONF'
[ca]
default_ca = test_ca
[test_ca]
database = ca.db/index.txt
serial = ca.db/serial
new_certs_dir = ca.db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any_name
copy_extensions = none
x509_extensions = server_cert
[any_name]
commonName = supplied
[server_cert]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
CONF
openssl ca -batch -notext -config ca.db/ca.cnf -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200201000000Z 2>/dev/null
rm -rf ca.db expired.csr

rm -f ca.srl
