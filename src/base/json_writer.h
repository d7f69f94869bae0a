// A small JSON writer for the state reports: objects, arrays, numbers and
// strings.
#pragma once
#include <string>

namespace stackle {

class JsonWriter {
 public:
  JsonWriter& beginObject(const char* key = nullptr);
  JsonWriter& endObject();
  JsonWriter& beginArray(const char* key = nullptr);
  JsonWriter& endArray();
  JsonWriter& value(const char* key, long long v);
  JsonWriter& value(const char* key, const std::string& v);
  JsonWriter& number(long long v);
  JsonWriter& string(const std::string& v);
  const std::string& str() const { return out_; }

 private:
  void separate(const char* key);
  void quote(const std::string& v);
  std::string out_;
  bool first_ = true;
};

}  // namespace stackle
