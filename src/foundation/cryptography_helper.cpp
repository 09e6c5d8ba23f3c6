/*
 * Turns text into Base64 cipher text and back under a key derived from a pass phrase, and makes
 * Base64 and MD5 text forms. The string calls fetch the phrase's key from a map held by the
 * current World, run the bytes through Transform and convert at the edges. Encryption and
 * decryption therefore need a current World on the calling thread, while ToBase64 and
 * CalculateMD5Hash do not ask for one.
 */
#include "foundation/cryptography_helper.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/world.h"
#include "foundation/cryptography_settings.h"
#include "foundation/text_encoding.h"
#include "platform/base64.h"

namespace {

constexpr size_t kBlockBytes = 16;
using Key = std::array<unsigned char, 32>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The cipher of one pass phrase: its derived key; the mode, padding and vector are the same for all.
struct Encryptor {
  Key key{};
};

// Per World: the cipher of every pass phrase used so far.
struct CryptographyState {
  std::map<std::string, Encryptor, std::less<>> _encryptors;
};

engine::World& CurrentWorld() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("CryptographyHelper: no current World on this thread");
  return *world;
}

std::string Digest(const EVP_MD* md, std::string_view data) {
  // Starts at the largest digest size and is then cut to the length written: 32 bytes for SHA-256,
  // 16 for MD5.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), Bytes(out), &length, md, nullptr) != 1) {
    throw std::runtime_error("CryptographyHelper: digest failed");
  }
  out.resize(length);
  return out;
}

// The SHA-256 digest of the phrase is exactly the 32 bytes a Key holds, and it is computed once
// per phrase and World. The returned reference survives later insertions, because a std::map does
// not move its elements.
const Encryptor& EncryptorFor(const std::string& password) {
  auto& encryptors = CurrentWorld().Statics<CryptographyState>()._encryptors;
  auto it = encryptors.find(password);
  if (it == encryptors.end()) {
    Encryptor made;
    const std::string digest = Digest(EVP_sha256(), password);
    std::copy(digest.begin(), digest.end(), made.key.begin());
    it = encryptors.emplace(password, made).first;
  }
  return it->second;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The whole of `input` through AES-256-CBC with PKCS7 padding and a zero vector; nothing when the
// final block does not unpad (decryption only).
std::optional<std::string> Transform(const Encryptor& encryptor, std::string_view input, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
  const unsigned char iv[kBlockBytes] = {};
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, encryptor.key.data(), iv, encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("CryptographyHelper: cannot set up the cipher");
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 5 bytes encrypt to 16, and 16 bytes
  // to 32.
  std::string out(input.size() + kBlockBytes, '\0');
  int written = 0;
  if (EVP_CipherUpdate(ctx.get(), Bytes(out), &written, Bytes(input), static_cast<int>(input.size())) != 1) {
    throw std::runtime_error("CryptographyHelper: the cipher failed");
  }
  int last = 0;
  // Writes behind what the update call produced. Encrypting 20 bytes gives 16 from the update and
  // 16 here; decrypting those 32 gives 16 and then 4, since the last block is held back until its
  // padding is checked.
  if (EVP_CipherFinal_ex(ctx.get(), Bytes(out) + written, &last) != 1) {
    // When encrypting, a failure here comes from the library and is raised; when decrypting, it
    // means bad padding, which DecryptString reports as its own error type.
    if (encrypt) throw std::runtime_error("CryptographyHelper: the cipher failed");
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(written + last));
  return out;
}

}  // namespace

const std::string& CryptographyHelper::PASS_DEFAULT() {
  return CurrentWorld().Statics<CryptographySettings>().passDefault;
}

std::string CryptographyHelper::Encrypt(const std::string& s) { return EncryptString(s); }

std::string CryptographyHelper::Decrypt(const std::string& s) { return DecryptString(s); }

std::string CryptographyHelper::EncryptString(const std::string& plainText) {
  return EncryptString(plainText, PASS_DEFAULT());
}

std::string CryptographyHelper::DecryptString(const std::string& cipherText) {
  return DecryptString(cipherText, PASS_DEFAULT());
}

std::string CryptographyHelper::EncryptString(const std::string& plainText, const std::string& password) {
  // The result can be dereferenced untested: when encrypting, Transform either returns a value or
  // throws.
  return platform::Base64Encode(*Transform(EncryptorFor(password), plainText, true));
}

std::string CryptographyHelper::DecryptString(const std::string& cipherText, const std::string& password) {
  const Encryptor& encryptor = EncryptorFor(password);
  const std::optional<std::string> cipher = platform::Base64Decode(cipherText);
  if (!cipher) throw FormatError("The cipher text is not a valid Base64 string");
  // Even an empty text encrypts to one full block of 16 bytes, so a decoded length of 0 or 20
  // cannot have come from EncryptString.
  if (cipher->empty() || cipher->size() % kBlockBytes != 0) {
    throw CryptographicError("The cipher text is not a whole number of blocks");
  }
  const std::optional<std::string> plain = Transform(encryptor, *cipher, false);
  if (!plain) throw CryptographicError("Padding is invalid and cannot be removed");
  return QzKit::DecodeUtf8(*plain);
}

std::string CryptographyHelper::ToBase64(const std::string& str) {
  std::string text = platform::Base64Encode(str);
  // Only the slash is replaced, so a reader must turn '-' back into '/' before decoding as
  // standard Base64.
  std::replace(text.begin(), text.end(), '/', '-');
  return text;
}

std::string CryptographyHelper::CalculateMD5Hash(const std::string& input) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string digest = Digest(EVP_md5(), QzKit::EncodeAscii(input));
  std::string out;
  out.reserve(digest.size() * 2);
  for (const char ch : digest) {
    // char may be signed; without the cast a byte such as 0xAB would give a negative index. Here
    // it gives 'A' and then 'B'.
    const auto b = static_cast<unsigned char>(ch);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}
