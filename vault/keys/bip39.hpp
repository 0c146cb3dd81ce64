#pragma once
// BIP-39 English mnemonics: the word list, entropy to words, words to entropy (checksum checked),
// Unicode NFKD (libutf8proc) and the PBKDF2-HMAC-SHA512 seed.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::bip39 {

// The 2048 English words in list order (generated source, bip39_english.cpp).
const std::array<std::string_view, 2048>& english_words();

// The list position of a word; exact match only (lower case, no folding).
std::optional<std::uint16_t> word_index(std::string_view word);

// Words for 16, 20, 24, 28 or 32 bytes of entropy, joined by single spaces; nullopt for other sizes.
std::optional<crypto::SecretString> mnemonic_from_entropy(ByteView entropy);

// The Unicode NFKD form of UTF-8 text; nullopt when the text is not valid UTF-8. Works in a
// wiping buffer (the text may be a recovery phrase).
std::optional<crypto::SecretString> nfkd(std::string_view text);

// Splits NFKD text on Unicode white space and checks every word, the word count (12, 15, 18, 21
// or 24) and the checksum. Returns the words joined by single spaces (the canonical mnemonic).
std::optional<crypto::SecretString> canonical_mnemonic(std::string_view normalized_text);

// PBKDF2-HMAC-SHA512, 2048 rounds, salt "mnemonic" + passphrase; both taken as already in NFKD.
crypto::SecretBytes mnemonic_to_seed(std::string_view mnemonic, std::string_view passphrase = {});

}  // namespace velk::bip39
