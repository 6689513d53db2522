// manifest_text.cpp - the stub's manifest for a branded build
#include "builder/manifest_text.h"

#include <cstdint>

#include "builder/pe_resources.h"

namespace {

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00u);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Text as XML character data or attribute value.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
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

// Replaces the value of attribute `name` in the first element that begins
// with `element`; false when there is none.
bool SetAttribute(std::string* xml, const std::string& element, const std::string& name,
                  const std::string& value) {
  const size_t at = xml->find(element);
  if (at == std::string::npos) return false;
  const size_t end = xml->find('>', at);
  const size_t attr = xml->find(" " + name + "=\"", at);
  if (attr == std::string::npos || attr > end) return false;
  const size_t from = attr + name.size() + 3;
  const size_t to = xml->find('"', from);
  xml->replace(from, to - from, value);
  return true;
}

}  // namespace

std::string ZemAssemblyName(const std::u16string& product) {
  std::string name;
  bool gap = false;
  for (char16_t c : product) {
    const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'-' || c == u'_';
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '.';
    gap = false;
    name += static_cast<char>(c);
  }
  return name.empty() ? "Setup" : name;
}

bool ZemBrandManifest(const std::vector<std::pair<std::u16string, std::u16string>>& version, bool admin,
                      std::string* manifest, std::string* error) {
  const std::u16string* product = nullptr;
  const std::u16string* description = nullptr;
  const std::u16string* fileVersion = nullptr;
  for (const auto& kv : version) {  // the last of a key given twice counts, as in the version resource
    if (kv.first == u"ProductName") product = &kv.second;
    if (kv.first == u"FileDescription") description = &kv.second;
    if (kv.first == u"FileVersion") fileVersion = &kv.second;
  }
  if (!description) description = product;
  const std::string identity = "<assemblyIdentity type=\"win32\"";
  if (product && !SetAttribute(manifest, identity, "name", ZemAssemblyName(*product))) {
    *error = "the stub's manifest has no assembly identity to change";
    return false;
  }
  uint32_t high = 0, low = 0;
  if (fileVersion && ZemParseVersionNumber(*fileVersion, &high, &low)) {
    const std::string numbers = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
                                std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
    SetAttribute(manifest, identity, "version", numbers);
  }
  if (description) {
    const size_t from = manifest->find("<description>");
    const size_t to = manifest->find("</description>");
    if (from == std::string::npos || to == std::string::npos || to < from) {
      *error = "the stub's manifest has no description to change";
      return false;
    }
    manifest->replace(from + 13, to - from - 13, XmlEscaped(Utf8(*description)));
  }
  if (admin) {
    const std::string was = "level=\"asInvoker\"", now = "level=\"requireAdministrator\"";
    const size_t at = manifest->find(was);
    if (at == std::string::npos) {
      *error = "the stub's manifest has no execution level asInvoker to change";
      return false;
    }
    manifest->replace(at, was.size(), now);
  }
  return true;
}
