// The helpdesk's answer framing and the text forms its requests and answers use: the
// ";"-separated header before every payload, streamed packets, percent-decoding of the few
// fields the console encodes, XML escaping and Base64.
#pragma once

#include <string>
#include <string_view>

namespace TestSupport {

// How a payload is framed. Everything but Uncompressed and Compressed is a deliberate fault.
enum class Framing {
  Uncompressed,     // "uncompressed;;<md5>;<n>;<n>;" + payload
  Compressed,       // "compressed;;<md5 of payload>;<sent>;<inflated>;" + zlib compress() stream
  BadDigest,        // uncompressed with the digest of other bytes
  UpperCaseDigest,  // uncompressed with the right digest in capitals
  MissingFields,    // only four header fields
  UnknownFormat,    // first field neither "compressed" nor "uncompressed"
  Unframed,         // the payload alone, no header
};

std::string FrameAnswer(std::string_view payload, Framing framing = Framing::Uncompressed);

// One streamed packet around an already framed answer; the id must be a word (\w+).
std::string StreamPacket(std::string_view id, std::string_view framedAnswer);

// "+" becomes a space and "%XX" its byte; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// Text and attribute values escaped for XML (&, <, >, ", ').
std::string XmlEscape(std::string_view text);

std::string Base64(std::string_view bytes);
// False on characters outside the alphabet or a bad length.
bool FromBase64(std::string_view text, std::string& bytes);

}  // namespace TestSupport
