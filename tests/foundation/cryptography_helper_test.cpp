/*
 * Checks CryptographyHelper's encryption, Base64 and MD5 against stored vectors, by round trips
 * and with damaged input. Encrypted text is Base64 over whole 16-byte blocks; Encrypt and Decrypt
 * use the pass phrase in the current World's CryptographySettings, while EncryptString and
 * DecryptString also accept one as an argument. The fixture keeps a World alive during each test
 * because Encrypt throws without one. Text that is not valid Base64 raises FormatError, and bytes
 * that cannot be decrypted raise CryptographicError.
 */
#include "foundation/cryptography_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/world.h"
#include "foundation/cryptography_settings.h"
#include "platform/base64.h"

struct CryptographyHelperPeer {
  static std::string CalculateMD5Hash(const std::string& input) { return CryptographyHelper::CalculateMD5Hash(input); }
};

namespace {

using Crypto = CryptographyHelper;

// One line of data/cryptography_vectors.tsv, made with the openssl command line
// (data/make_cryptography_vectors.sh).
struct Vector {
  std::vector<std::string> fields;
  size_t line = 0;
};

// Returns the rows whose first tab-separated field equals kind. That field stays in place, so the
// data starts at index 1. The path is built from __FILE__, so the source tree must be present when
// the test runs. An unreadable file records a failure and gives an empty list.
std::vector<Vector> ReadVectors(const std::string& kind) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "cryptography_vectors.tsv";
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Vector> vectors;
  std::string text;
  // The loop header does the counting, so skipped blank and comment lines count too and the number
  // matches the line in the file.
  for (size_t line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    Vector v;
    v.line = line;
    std::stringstream fields(text);
    for (std::string field; std::getline(fields, field, '\t');) v.fields.push_back(field);
    if (text.back() == '\t') v.fields.emplace_back();  // getline drops an empty last field
    if (v.fields[0] == kind) vectors.push_back(std::move(v));
  }
  return vectors;
}

class CryptographyHelperTest : public ::testing::Test {
 protected:
  engine::World world;
};

TEST_F(CryptographyHelperTest, MatchesTheKnownAnswersOfTheOpensslCommandLine) {
  const auto aes = ReadVectors("aes");
  const auto md5 = ReadVectors("md5");
  const auto base64 = ReadVectors("base64");
  // Without these minimums the loops below would pass without checking anything if a kind had no
  // rows.
  ASSERT_GE(aes.size(), 6u);
  ASSERT_GE(md5.size(), 4u);
  ASSERT_GE(base64.size(), 3u);
  for (const Vector& v : aes) {
    SCOPED_TRACE("line " + std::to_string(v.line));
    ASSERT_EQ(v.fields.size(), 4u);
    // Fields 1 to 3 of an aes row are pass phrase, plain text and cipher text. Comparing with a
    // stored cipher text works only because equal inputs always encrypt to equal outputs.
    EXPECT_EQ(Crypto::EncryptString(v.fields[2], v.fields[1]), v.fields[3]);
    EXPECT_EQ(Crypto::DecryptString(v.fields[3], v.fields[1]), v.fields[2]);
  }
  for (const Vector& v : md5) {
    SCOPED_TRACE("line " + std::to_string(v.line));
    ASSERT_EQ(v.fields.size(), 4u);
    EXPECT_EQ(CryptographyHelperPeer::CalculateMD5Hash(v.fields[1]), v.fields[3]);
  }
  for (const Vector& v : base64) {
    SCOPED_TRACE("line " + std::to_string(v.line));
    ASSERT_EQ(v.fields.size(), 3u);
    EXPECT_EQ(Crypto::ToBase64(v.fields[1]), v.fields[2]);
  }
}

TEST_F(CryptographyHelperTest, RoundTripsUnderTheDefaultAndNamedPassPhrases) {
  std::string binary;
  // 1 to 127 is all of ASCII except NUL. Each is a complete UTF-8 character, so decryption has
  // nothing to replace and the text comes back unchanged.
  for (int c = 1; c < 128; ++c) binary += static_cast<char>(c);
  const std::string texts[] = {
      "", "x", "0123456789abcdef", "Crème brûlée – 日本語 – 🎈", binary, std::string(1000, 'z')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Crypto::Decrypt(Crypto::Encrypt(text)), text);
    EXPECT_EQ(Crypto::DecryptString(Crypto::EncryptString(text, "pass"), "pass"), text);
    // Padded to whole blocks of 16 bytes: a full block of padding after a whole block of text.
    EXPECT_EQ(platform::Base64Decode(Crypto::EncryptString(text))->size(), (text.size() / 16 + 1) * 16);
  }
  const std::string empty = Crypto::EncryptString("");
  // An empty text still becomes one 16-byte block of padding, and Base64 turns 16 bytes into six
  // groups of four characters, 24 in all.
  EXPECT_EQ(empty.size(), 24u);
  EXPECT_EQ(Crypto::DecryptString(empty), "");
}

TEST_F(CryptographyHelperTest, EqualTextsGiveEqualCiphersAndPassPhrasesDiffer) {
  const std::string text = "the player's progress";
  EXPECT_EQ(Crypto::EncryptString(text), Crypto::EncryptString(text));
  EXPECT_EQ(Crypto::EncryptString(text), Crypto::EncryptString(text, Crypto::PASS_DEFAULT()));
  EXPECT_NE(Crypto::EncryptString(text, "other"), Crypto::EncryptString(text));
}

TEST_F(CryptographyHelperTest, TheDefaultPassPhraseIsTheWorldsSetting) {
  EXPECT_EQ(Crypto::PASS_DEFAULT(), "Tw9#kLmq2$Zx7@bNv4_pRs83&&Hy5dQeJ");
  const std::string underDefault = Crypto::Encrypt("score");
  // The phrase changes after a first Encrypt, so whatever was kept from that call must not be used
  // for the new phrase.
  world.Statics<CryptographySettings>().passDefault = "a build of its own";
  EXPECT_EQ(Crypto::Encrypt("score"), Crypto::EncryptString("score", "a build of its own"));
  EXPECT_NE(Crypto::Encrypt("score"), underDefault);
  // Another World keeps its own setting.
  engine::World other;
  // The second World is now the current one, so Encrypt reads its untouched default and not the
  // phrase set on the first.
  EXPECT_EQ(Crypto::Encrypt("score"), underDefault);
}

TEST_F(CryptographyHelperTest, DecryptingWithTheWrongPassPhraseRaises) {
  // A wrong key gives a last block that ends in valid padding about once in 256 texts; these
  // texts were checked not to be among them.
  const std::string texts[] = {"Hello, World!", "", "0123456789abcdef", "{\"gems\":340}"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string cipher = Crypto::EncryptString(text, "right");
    EXPECT_THROW(Crypto::DecryptString(cipher, "wrong"), Crypto::CryptographicError);
  }
}

TEST_F(CryptographyHelperTest, DamagedCipherTextsRaiseTheirKindOfError) {
  const std::string good = Crypto::Encrypt("Hello, World!");  // HHMvi7NAgGVav/SE8fkuPg==
  struct Case {
    std::string text;
    bool format;  // a format error, else a cryptographic one
  };
  std::string flipped = good;
  // Index 20 opens the last group of the 24 characters. The new letter is still valid Base64, so
  // the text decodes and the error has to come from decryption. Choosing between A and B makes
  // sure the character really changes.
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';  // last block's bytes changed
  // The kind of error depends on how far a text gets. Wrong characters or a wrong length fail as
  // Base64, whereas 16 + 3 = 19 bytes decode well and fail only as an incomplete block.
  const Case cases[] = {
      {"not base64!", true},
      {good.substr(0, good.size() - 1), true},  // length not a multiple of 4
      {" " + good.substr(1), true},
      {platform::Base64Encode(*platform::Base64Decode(good) + "abc"), false},  // not whole blocks
      {"", false},                                                             // no block at all
      {"AAAAAAAAAAAAAAAAAAAAAA==", false},
      {flipped, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.format) {
      EXPECT_THROW(Crypto::Decrypt(c.text), Crypto::FormatError);
    } else {
      EXPECT_THROW(Crypto::Decrypt(c.text), Crypto::CryptographicError);
    }
  }
}

TEST_F(CryptographyHelperTest, DecryptedBytesThatAreNotUtf8AreReplaced) {
  // \xC3 opens a two-byte sequence that "(" does not continue, and \xFF never occurs in UTF-8.
  // Each becomes one U+FFFD, and the "(" is kept because it is not part of the broken sequence.
  const std::string cipher = Crypto::EncryptString(std::string("ok \xC3(\xFF"), "p");
  EXPECT_EQ(Crypto::DecryptString(cipher, "p"), "ok \xEF\xBF\xBD(\xEF\xBF\xBD");
}

TEST_F(CryptographyHelperTest, Md5HashesEveryCharacterOutsideAsciiAsOneQuestionMark) {
  const std::string question = CryptographyHelperPeer::CalculateMD5Hash("?");
  EXPECT_EQ(question, "D1457B72C3FB323A2671125AEF3EAB5D");
  // Characters of two, three and four bytes each count as a single question mark. \xE6\x97 is a
  // three-byte sequence cut short, and it too gives one mark, not two.
  for (const char* text : {"é", "日", "🎈", "\xFF", "\xE6\x97"}) {  // the last two: not UTF-8
    EXPECT_EQ(CryptographyHelperPeer::CalculateMD5Hash(text), question) << text;
  }
  EXPECT_EQ(CryptographyHelperPeer::CalculateMD5Hash("é!"), CryptographyHelperPeer::CalculateMD5Hash("?!"));
}

TEST(CryptographyHelperWithoutWorld, RaisesRatherThanKeepAProcessWideCache) {
  EXPECT_THROW(CryptographyHelper::Encrypt("x"), std::logic_error);
}

}  // namespace
