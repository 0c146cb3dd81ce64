#include <gtest/gtest.h>

#include <string>

#include "base/common/text.hpp"

namespace velk {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(PeerText, EscapesControlAndDirectionalCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"nonce too low", "nonce too low"},
      {"", ""},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"line\nbreak\ttab\r", "line\\u000abreak\\u0009tab\\u000d"},
      {"\x1b[31mred\x7f", "\\u001b[31mred\\u007f"},
      {"next\xC2\x85line \xC2\x9f", "next\\u0085line \\u009f"},
      {"evil\xE2\x80\xAEtxt.exe", "evil\\u202etxt.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
      // Other characters pass, whatever their script; a backslash is the peer's own.
      {"gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \\u202e",
       "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \\u202e"},
      // A byte that starts no valid character is U+FFFD, one for each such byte.
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x80", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(peer_text(in), out) << in;
    EXPECT_TRUE(is_valid_utf8(peer_text(in)));
  }
}

// The limit counts the bytes after escaping; the cut falls between two characters, never inside
// an escape or a multi-byte character.
TEST(PeerText, CutAfterEscapingAtACharacterBoundary) {
  EXPECT_EQ(peer_text(std::string(512, 'a')), std::string(512, 'a'));
  EXPECT_EQ(peer_text(std::string(513, 'a')), std::string(512, 'a') + kEllipsis);

  // 510 bytes and a two-byte character: 512 fit; one more character does not.
  const std::string two = "\xC3\xBC";
  EXPECT_EQ(peer_text(std::string(510, 'a') + two), std::string(510, 'a') + two);
  EXPECT_EQ(peer_text(std::string(511, 'a') + two), std::string(511, 'a') + kEllipsis);
  // A four-byte character that would end at byte 513 is left out whole.
  const std::string four = "\xF0\x9F\x98\x80";
  EXPECT_EQ(peer_text(std::string(509, 'a') + four + "b"), std::string(509, 'a') + kEllipsis);
  EXPECT_EQ(peer_text(std::string(508, 'a') + four + "b"), std::string(508, 'a') + four + kEllipsis);

  // An escape is six bytes and is never split: 506 + 6 = 512 fits, 507 + 6 does not.
  EXPECT_EQ(peer_text(std::string(506, 'a') + "\n"), std::string(506, 'a') + "\\u000a");
  EXPECT_EQ(peer_text(std::string(507, 'a') + "\n"), std::string(507, 'a') + kEllipsis);
  // 100 line feeds are 600 bytes once escaped: 85 escapes fit.
  std::string escaped;
  for (int i = 0; i < 85; ++i) escaped += "\\u000a";
  EXPECT_EQ(peer_text(std::string(100, '\n')), escaped + kEllipsis);
  // Invalid bytes count as the three bytes of U+FFFD.
  EXPECT_EQ(peer_text(std::string(510, 'a') + "\xFF"), std::string(510, 'a') + kEllipsis);
  EXPECT_EQ(peer_text(std::string(509, 'a') + "\xFF"), std::string(509, 'a') + "\xEF\xBF\xBD");

  // A node's 3 MB message.
  const std::string huge(3 * 1024 * 1024, 'x');
  const std::string cut = peer_text(huge);
  EXPECT_EQ(cut.size(), kPeerTextLimit + kEllipsis.size());
  EXPECT_EQ(cut, std::string(512, 'x') + kEllipsis);
}

}  // namespace
}  // namespace velk
