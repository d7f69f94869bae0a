// The program's state as JSON, under the program's own names, for the
// hosts' state captures. Passwords never appear in it.
#pragma once
#include <string>

namespace pc {
class Machine;
}

namespace stackle {

std::string programStateJson(pc::Machine& pc);

// A small writer for the report: objects, arrays, numbers and strings.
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

// Each subsystem reports its own records into the open object.
void reportGameState(JsonWriter& j);
void reportGraphicsState(JsonWriter& j);
void reportSoundState(JsonWriter& j);
// The title, logo, help, options and chart screens' own records.
void reportScreenState(JsonWriter& j);

}  // namespace stackle
