#!/usr/bin/env bash
# Signs a server certificate for the seller-centre double's host names with the test authority
# that make-test-certificates.sh made in the same folder.
set -euo pipefail
out="$1"
cd "$out"
[ -s seller-center.pem ] && [ -s seller-center.key ] && exit 0
names="DNS:tiktokshop.test,DNS:*.tiktokshop.test,DNS:tiktok.test,DNS:*.tiktok.test,DNS:accounts.shopee.test,DNS:unlisted.example.test"
for region in sg my th vn ph id kh; do
  names="$names,DNS:shopee-$region.test,DNS:*.shopee-$region.test"
done
openssl req -newkey rsa:2048 -nodes -keyout seller-center.key -out seller-center.csr -subj "/CN=seller-center.test" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" > seller-center.ext
openssl x509 -req -in seller-center.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out seller-center.pem -days 3650 \
  -extfile seller-center.ext 2>/dev/null
