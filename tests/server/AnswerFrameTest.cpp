/*
 * Checks the answer framing from the receiver's side. Frames are cut apart by Split, and their
 * digests and compressed payloads are verified with separate OpenSSL and zlib calls, so a mistake
 * in the framing code cannot confirm itself. Faulty frames are examined for the one rule they
 * break and for the parts that must stay intact. Packets are parsed with a regular expression, and
 * the text conversions are compared with fixed examples and round trips.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/server/AnswerFrame.h"

namespace TestSupport {
namespace {

// MD5 through OpenSSL's digest interface, apart from the server's own path.
std::string ReferenceMd5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    // High half of the byte first, so 0x6b becomes "6b".
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// zlib's streaming inflate, not the one-call uncompress.
std::string Inflate(const std::string& packed) {
  // The zeroed stream leaves the allocator fields null, which makes zlib use its own.
  z_stream stream{};
  inflateInit(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char buffer[256];
  int result = Z_OK;
  // Each round offers a fresh 256-byte buffer and keeps what was filled. Z_OK means more is to
  // come; the end of the stream, or an error such as input that stops early, leaves the loop.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  // The marker text cannot equal an expected payload, so a failure shows up in the comparison.
  return result == Z_STREAM_END ? out : "<inflate failed>";
}

// A frame cut into its leading fields and everything after them.
struct Header {
  std::vector<std::string> fields;
  std::string payload;
};

// Cuts off at most count fields and leaves the rest whole, so semicolons inside the payload
// survive. "a;b;c;d" with count 2 gives the fields "a" and "b" and the payload "c;d". With too few
// semicolons it stops early, and the number of fields tells.
Header Split(const std::string& framed, int count) {
  Header header;
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const size_t end = framed.find(';', start);
    if (end == std::string::npos) break;
    header.fields.push_back(framed.substr(start, end - start));
    start = end + 1;
  }
  header.payload = framed.substr(start);
  return header;
}

TEST(AnswerFrameTest, FramesCarryTheDigestAndLengthsTheConsoleChecks) {
  // The umlaut and the sharp s take two bytes each in UTF-8, so lengths counted in characters
  // would fail here.
  const std::string xml = "<events><chat chatobjectid=\"12\">Grüße</chat></events>";
  const std::string md5 = ReferenceMd5(xml);

  const Header plain = Split(FrameAnswer(xml, Framing::Uncompressed), 5);
  EXPECT_EQ(plain.fields,
            (std::vector<std::string>{"uncompressed", "", md5, std::to_string(xml.size()),
                                      std::to_string(xml.size())}));
  EXPECT_EQ(plain.payload, xml);

  const Header packed = Split(FrameAnswer(xml, Framing::Compressed), 5);
  // The fields are indexed below, so a short header must end the test at this point.
  ASSERT_EQ(packed.fields.size(), 5u);
  EXPECT_EQ(packed.fields[0], "compressed");
  EXPECT_EQ(packed.fields[2], md5) << "the digest is taken over the inflated bytes";
  EXPECT_EQ(packed.fields[3], std::to_string(packed.payload.size()));
  EXPECT_EQ(packed.fields[4], std::to_string(xml.size()));
  ASSERT_GE(packed.payload.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(packed.payload[0]), 0x78) << "a zlib stream, not gzip";
  EXPECT_EQ(Inflate(packed.payload), xml);

  // Known answers the console maps to "session expired" and "authentication failed".
  EXPECT_EQ(FrameAnswer("-1"), "uncompressed;;6bb61e3b7bce0931da574d19d1d82c88;2;2;-1");
  EXPECT_EQ(FrameAnswer("-2"), "uncompressed;;5d7b9adcbe1c629ec722529dd12e5129;2;2;-2");
}

TEST(AnswerFrameTest, FaultyFramesBreakExactlyOneRule) {
  const std::string xml = "<telvar_livechat><status>0</status></telvar_livechat>";
  const std::string md5 = ReferenceMd5(xml);
  std::string upper = md5;
  // Digits have no capital form; just the letters a to f of the digest change.
  for (char& c : upper) c = static_cast<char>(toupper(c));

  const Header bad = Split(FrameAnswer(xml, Framing::BadDigest), 5);
  EXPECT_EQ(bad.fields[0], "uncompressed");
  EXPECT_NE(bad.fields[2], md5);
  // Still 32 characters, so the digest is wrong in value and not in shape.
  EXPECT_EQ(bad.fields[2].size(), 32u);
  EXPECT_EQ(bad.payload, xml);

  const Header capitals = Split(FrameAnswer(xml, Framing::UpperCaseDigest), 5);
  EXPECT_EQ(capitals.fields[2], upper);
  EXPECT_EQ(capitals.payload, xml);

  const std::string missing = FrameAnswer(xml, Framing::MissingFields);
  // Counts up to the first "<", where the payload begins, so the payload's own characters do not
  // matter.
  EXPECT_EQ(std::count(missing.begin(), missing.begin() + missing.find('<'), ';'), 4)
      << "four header fields, one short";

  EXPECT_EQ(Split(FrameAnswer(xml, Framing::UnknownFormat), 5).fields[0], "gzipped");
  EXPECT_EQ(FrameAnswer(xml, Framing::Unframed), xml);
}

TEST(AnswerFrameTest, PacketsMatchTheConsolesPacketExpression) {
  // The console's expression, with [\s\S] for a "." that also matches line ends.
  const std::regex packet(
      R"(------ BEGIN PACKET \((\w+)\) ------\n([\s\S]*?)\n------ END PACKET \(\1\) ------\n)",
      std::regex::icase);
  // The payload has a line break of its own, which the body part of the expression has to cross.
  const std::string framed = FrameAnswer("<a>\n</a>");
  // Two packets in a row show that the lazy body stops at the end line with its own id and does
  // not swallow the second packet.
  const std::string two = StreamPacket("p1", framed) + StreamPacket("p2", framed);
  std::vector<std::string> ids, bodies;
  for (std::sregex_iterator it(two.begin(), two.end(), packet), end; it != end; ++it) {
    ids.push_back((*it)[1]);
    bodies.push_back((*it)[2]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(bodies, (std::vector<std::string>{framed, framed}));
}

TEST(AnswerFrameTest, PercentDecodingAndBase64) {
  // The rows pair valid escapes with broken ones: in "%zz%41" the first stays as text and the
  // second still decodes.
  const struct {
    const char* encoded;
    std::string decoded;
  } cases[] = {
      {"a+b", "a b"}, {"%26x%3D1", "&x=1"}, {"%C3%A9", "\xC3\xA9"}, {"100%", "100%"},
      {"%2", "%2"},   {"%zz%41", "%zzA"},   {"plain", "plain"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.encoded), c.decoded) << c.encoded;

  // Lengths 0 to 3 cover no padding, two padding signs and one; the last text adds bytes above
  // 127.
  for (const std::string text : {"", "a", "ab", "abc", "Grüße, Welt"}) {
    std::string back;
    ASSERT_TRUE(FromBase64(Base64(text), back)) << text;
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(Base64("Hello"), "SGVsbG8=");
  std::string ignored;
  EXPECT_FALSE(FromBase64("SGVsbG8", ignored)) << "a length that is no multiple of four";
  EXPECT_FALSE(FromBase64("SGV*bG8=", ignored)) << "a character outside the alphabet";
  EXPECT_EQ(XmlEscape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
}

}  // namespace
}  // namespace TestSupport
