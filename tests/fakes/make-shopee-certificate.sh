#!/usr/bin/env bash
# Signs a server certificate for the Shopee double's host names with the test authority that
# make-test-certificates.sh made in the same folder, and writes the base64 SHA-256 of its public
# key (shopee.spki), which the test browser is told to accept.
set -euo pipefail
out="$1"
cd "$out"
[ -s shopee.pem ] && [ -s shopee.key ] && [ -s shopee.spki ] && exit 0
names="DNS:*.shp.ee,DNS:*.img.susercontent.com"
for host in shopee.com.br shopee.co.id shopee.vn shopee.co.th shopee.la shopee.tw shopee.ph shopee.com.mx \
  shopee.com.ar shopee.com.kh shopee.sg shopee.com.my; do
  names="$names,DNS:$host,DNS:*.$host"
done
openssl req -newkey rsa:2048 -nodes -keyout shopee.key -out shopee.csr -subj "/CN=shopee.test" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" > shopee.ext
openssl x509 -req -in shopee.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out shopee.pem -days 3650 \
  -extfile shopee.ext 2>/dev/null
openssl x509 -in shopee.pem -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary \
  | openssl base64 -A > shopee.spki
