#!/bin/sh
# Makes the certificates the TLS tests use, in the folder $1 (made fresh by the caller):
#   ca.pem          a test authority, trusted only where a test names it
#   server.pem      certificate for the addresses 127.0.0.1 and ::1 signed by it, with its key
#   other.pem       a self-signed certificate for 127.0.0.1, with its key (a "changed" server)
#   server.sha256, other.sha256: their SHA-256 fingerprints as openssl prints them
set -eu
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 3 -subj "/CN=VESK test authority" 2>/dev/null
key server.key
openssl req -new -key server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3 \
  -extfile server.ext -out server.crt 2>/dev/null
cat server.crt server.key >server.pem
key other.key
openssl req -x509 -new -key other.key -out other.crt -days 3 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
cat other.crt other.key >other.pem
for name in server other; do
  openssl x509 -in "$name.crt" -noout -fingerprint -sha256 | sed 's/^[^=]*=//' >"$name.sha256"
done
