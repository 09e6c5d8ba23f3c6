#pragma once
// Bytes read as text, the way a decoder of the platform reads them: texts are UTF-8 in
// std::string, and a byte sequence that is not UTF-8 is never handed on as if it were. Pure
// functions, any thread.

#include <string>
#include <string_view>

namespace QzKit {

// Appends the code point `c` (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// `bytes` as UTF-8 text: valid sequences unchanged, every maximal invalid subpart (a stray byte,
// a truncated, overlong or surrogate sequence, a code point past U+10FFFF) replaced by U+FFFD.
std::string DecodeUtf8(std::string_view bytes);

// `bytes` as text by their byte-order mark: UTF-32 little or big endian (FF FE 00 00, 00 00 FE FF),
// UTF-16 little or big endian (FF FE, FE FF) or UTF-8 (EF BB BF), the mark dropped; UTF-8 without
// one. Returned as UTF-8; units that do not form a character (an unpaired surrogate, a trailing
// partial unit) become U+FFFD.
std::string DecodeText(std::string_view bytes);

// The text (read as DecodeUtf8 reads it) as ASCII bytes: every character outside ASCII, whatever
// its length in UTF-8, becomes one '?'.
std::string EncodeAscii(std::string_view text);

}  // namespace QzKit
