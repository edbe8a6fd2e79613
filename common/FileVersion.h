// Version data of a program file. Linux programs carry no version resource; ours carry the
// same fixed record in an ELF section ".telvar_version", which any program can read from the
// file as the record is read from a Windows program.
#pragma once

#include <cstdint>
#include <string>

struct VS_FIXEDFILEINFO {
  uint32_t dwSignature = 0;  // 0xFEEF04BD
  uint32_t dwStrucVersion = 0;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// Reads the file's version record; false when the file cannot be read, is not a 64-bit ELF
// file or carries no record of exactly 52 bytes with the right signature.
bool GetFileVersionInfoFixed(const std::wstring& path, VS_FIXEDFILEINFO& info);

// The record this library puts into every program that links it.
const VS_FIXEDFILEINFO& OwnFileVersionInfo();
