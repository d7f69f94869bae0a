/*
 * Builds JSON text in one string: separate puts a comma before every item except the first after a
 * begin call, then the quoted key if one is given; begin calls set first_ and end calls clear it,
 * so a sibling after a closed object or array gets its comma. Strings and keys both pass through
 * quote.
 */
#include "base/json_writer.h"

#include <cstdio>

namespace stackle {

void JsonWriter::quote(const std::string& v) {
  out_ += '"';
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out_ += buf;
    } else {
      out_ += static_cast<char>(c);
    }
  }
  out_ += '"';
}

void JsonWriter::separate(const char* key) {
  if (!first_) out_ += ',';
  first_ = false;
  // A null key writes a bare value, as an array element needs; number and string always pass null.
  if (key) {
    quote(key);
    out_ += ':';
  }
}

JsonWriter& JsonWriter::beginObject(const char* key) {
  separate(key);
  out_ += '{';
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::beginArray(const char* key) {
  separate(key);
  out_ += '[';
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(const char* key, long long v) {
  separate(key);
  out_ += std::to_string(v);
  return *this;
}

JsonWriter& JsonWriter::value(const char* key, const std::string& v) {
  separate(key);
  quote(v);
  return *this;
}

JsonWriter& JsonWriter::number(long long v) { return value(nullptr, v); }

JsonWriter& JsonWriter::string(const std::string& v) { return value(nullptr, v); }

}  // namespace stackle
