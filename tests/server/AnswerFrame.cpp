/*
 * Builds the answers of a test helpdesk server and converts the text forms around them. A payload
 * goes through FrameAnswer, which puts a digest and two lengths before it or breaks one of those
 * rules on request, and the result may then be wrapped by StreamPacket. The remaining functions
 * are independent conversions for percent-encoding, XML and Base64. Nothing here keeps state
 * between calls.
 */
#include "tests/server/AnswerFrame.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cctype>
#include <vector>

#include "platform/core/Crypto.h"

namespace TestSupport {

namespace {

// The second field is left empty, hence the double semicolon: a two-byte payload gives
// "uncompressed;;<digest>;2;2;".
std::string Header(std::string_view format, std::string_view digest, size_t sent, size_t inflated) {
  return std::string(format) + ";;" + std::string(digest) + ";" + std::to_string(sent) + ";" +
         std::to_string(inflated) + ";";
}

// Returns -1 for anything that is no hex digit, which PercentDecode uses to leave a broken escape
// alone.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FrameAnswer(std::string_view payload, Framing framing) {
  // Taken over the plain payload, also for the compressed form, so a receiver checks it after
  // inflating.
  const std::string digest = Platform::Md5Hex(payload);
  switch (framing) {
    case Framing::Uncompressed:
      return Header("uncompressed", digest, payload.size(), payload.size()) + std::string(payload);
    case Framing::Compressed: {
      // compressBound gives the worst case for the buffer. compress then overwrites size with the
      // bytes really produced, and just that many are sent.
      uLongf size = compressBound(payload.size());
      std::vector<Bytef> packed(size);
      compress(packed.data(), &size, reinterpret_cast<const Bytef*>(payload.data()),
               payload.size());
      return Header("compressed", digest, size, payload.size()) +
             std::string(reinterpret_cast<const char*>(packed.data()), size);
    }
    case Framing::BadDigest:
      // The digest belongs to the payload plus an "x": well formed but wrong, while both lengths
      // stay right.
      return Header("uncompressed", Platform::Md5Hex(std::string(payload) + "x"), payload.size(),
                    payload.size()) +
             std::string(payload);
    case Framing::UpperCaseDigest: {
      std::string upper = digest;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return Header("uncompressed", upper, payload.size(), payload.size()) + std::string(payload);
    }
    case Framing::MissingFields:
      return "uncompressed;;" + digest + ";" + std::to_string(payload.size()) + ";" +
             std::string(payload);
    case Framing::UnknownFormat:
      return Header("gzipped", digest, payload.size(), payload.size()) + std::string(payload);
    case Framing::Unframed:
      return std::string(payload);
  }
  return std::string(payload);
}

std::string StreamPacket(std::string_view id, std::string_view framedAnswer) {
  return "------ BEGIN PACKET (" + std::string(id) + ") ------\n" + std::string(framedAnswer) +
         "\n------ END PACKET (" + std::string(id) + ") ------\n";
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string XmlEscape(std::string_view text) {
  // One pass over the input, so the ampersands written by the escapes are not escaped again.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  // Four characters for every three bytes begun, plus room for the NUL that EVP_EncodeBlock
  // writes. Five bytes need 4 * 2 + 1 = 9, and the resize below cuts that to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

bool FromBase64(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --size;
  // "SGVsbG8=" decodes to 6 bytes, of which one is padding, leaving the 5 of "Hello". Two "="
  // signs take off two.
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  // Assigned last, so a failed decode leaves the caller's string as it was.
  bytes = std::move(out);
  return true;
}

}  // namespace TestSupport
