#pragma once
// Texts turned into opaque Base64 strings and back with a pass phrase, a Base64 variant without
// '/', and an upper-case hexadecimal MD5 digest.
//
// The cipher is AES-256 in CBC mode with PKCS7 padding; the key is the SHA-256 digest of the pass
// phrase's bytes and the initialization vector is 16 zero bytes for every message, so equal texts
// under one pass phrase give equal cipher texts. Existing cipher texts are read with exactly these
// parameters, which is why the vector stays fixed. Cipher texts are standard Base64.
//
// Texts are UTF-8: a text is encrypted as its bytes, and a decrypted text that is not valid UTF-8
// has its invalid sequences replaced by U+FFFD.
//
// Main thread only: the key of each pass phrase is derived once and kept for the life of the
// current World (World::Current(), which must exist), and the default pass phrase is that World's
// CryptographySettings. Pass phrases and keys are never logged.

#include <stdexcept>
#include <string>

class CryptographyHelper {
 public:
  // The cipher text is not standard Base64.
  class FormatError : public std::invalid_argument {
   public:
    using std::invalid_argument::invalid_argument;
  };
  // The cipher text does not decrypt: not whole blocks, or the last block does not end in valid
  // padding (a wrong pass phrase or a damaged text).
  class CryptographicError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  CryptographyHelper() = delete;

  // The current World's default pass phrase.
  static const std::string& PASS_DEFAULT();

  static std::string Encrypt(const std::string& s);
  static std::string Decrypt(const std::string& s);
  static std::string EncryptString(const std::string& plainText);
  static std::string DecryptString(const std::string& cipherText);
  // The standard Base64 text of the whole cipher (final padded block included).
  static std::string EncryptString(const std::string& plainText, const std::string& password);
  // Raises FormatError or CryptographicError; callers that accept untrusted text catch them.
  static std::string DecryptString(const std::string& cipherText, const std::string& password);

  // Standard Base64 of the text's bytes with every '/' replaced by '-' ('+' and '=' stay).
  static std::string ToBase64(const std::string& str);

 private:
  friend struct CryptographyHelperPeer;  // tests

  // The MD5 digest of the text as ASCII (each character outside ASCII hashed as '?'), as 32
  // upper-case hexadecimal digits in byte order.
  static std::string CalculateMD5Hash(const std::string& input);
};
