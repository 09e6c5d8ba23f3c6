#!/usr/bin/env bash
# Writes cryptography_vectors.tsv: known answers for CryptographyHelper computed with the openssl
# command line alone, independently of the code under test. Run from anywhere; prints nothing.
#
# Lines, tab-separated (texts are UTF-8 and hold no tab or line break):
#   aes     PASS_PHRASE  PLAIN_TEXT  CIPHER_BASE64    AES-256-CBC, key SHA-256(pass), zero IV
#   md5     TEXT         ASCII_FORM  DIGEST_UPPER     MD5 of ASCII_FORM ('?' for non-ASCII)
#   base64  TEXT         ENCODED                      standard Base64 with '/' as '-'
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/cryptography_vectors.tsv"
default='Tw9#kLmq2$Zx7@bNv4_pRs83&&Hy5dQeJ'
zero_iv=00000000000000000000000000000000

aes() {  # pass plain
  local key
  key=$(printf '%s' "$1" | openssl dgst -sha256 -hex | sed 's/^.*= //')
  printf 'aes\t%s\t%s\t%s\n' "$1" "$2" \
    "$(printf '%s' "$2" | openssl enc -aes-256-cbc -K "$key" -iv "$zero_iv" -base64 -A)"
}
md5() {  # text ascii_form
  printf 'md5\t%s\t%s\t%s\n' "$1" "$2" \
    "$(printf '%s' "$2" | openssl dgst -md5 -hex | sed 's/^.*= //' | tr 'a-f' 'A-F')"
}
b64() {  # text
  printf 'base64\t%s\t%s\n' "$1" "$(printf '%s' "$1" | openssl base64 -A | tr '/' '-')"
}

{
  echo "# Made by make_cryptography_vectors.sh with $(openssl version | cut -d' ' -f1-2); do not edit."
  aes "$default" ''
  aes "$default" 'a'
  aes "$default" 'Hello, World!'
  aes "$default" '0123456789abcdef'  # exactly one block: a whole block of padding follows
  aes "$default" '{"level":12,"gems":340,"lives":5}'
  aes "$default" 'Crème brûlée – 日本語 – 🎈'
  aes 'another pass phrase' 'Hello, World!'
  aes '' 'empty pass phrase'
  md5 '' ''
  md5 '?' '?'
  md5 'é' '?'
  md5 'Hello, World!' 'Hello, World!'
  md5 'naïve café' 'na?ve caf?'
  md5 '🎈 up' '? up'
  b64 '???'
  b64 ''
  b64 'Hello, World!'
  b64 '>>>?'
  b64 'Crème brûlée'
} >"$out"
