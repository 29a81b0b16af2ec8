// Sensor and event texts from arbitrary floats, type codes, status and cause
// numbers, times and sensor tables (custom names and units that fill their
// fields without a terminator). Every output buffer is a heap block of
// exactly its documented size; a number shown must read back as the value,
// so a cut text is caught as well as an overrun.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorlan/sensor.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view got = {}) {
  std::fprintf(stderr, "sensor_text: %s [%.*s]\n", what, static_cast<int>(got.size()), got.data());
  __builtin_trap();
}

// Calls `fill` on an exact block of `size` bytes; the text must end inside.
template <typename Fill>
std::string text_of(size_t size, Fill fill) {
  auto buf = std::make_unique<char[]>(size);
  std::memset(buf.get(), 0x7F, size);
  fill(buf.get());
  const void* end = std::memchr(buf.get(), '\0', size);
  if (!end) fail("no terminator inside the buffer", std::string_view(buf.get(), size));
  return std::string(buf.get(), static_cast<size_t>(static_cast<const char*>(end) - buf.get()));
}

bool one_of(const std::string& s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s == w) return true;
  return false;
}

// A number printed with `decimals` places, then one of the units: it reads
// back as `v` (as a float prints), and the unit is one the reading has.
void check_number(const std::string& s, float v, bool with_unit) {
  char* end = nullptr;
  const double got = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) fail("no number", s);
  const std::string unit(end);
  if (with_unit ? !one_of(unit, {"", "C", "F", "%", "V", "mA", "W", "rpm"}) : !unit.empty())
    fail("wrong unit", s);
  if (std::isnan(v)) {
    if (!std::isnan(got)) fail("NaN shown as a number", s);
    return;
  }
  if (std::isinf(v)) {
    if (got != static_cast<double>(v)) fail("infinity shown wrongly", s);
    return;
  }
  // At most half of the last place shown (".0f" shows none).
  if (std::fabs(got - static_cast<double>(v)) > 0.5000001) fail("number does not read back", s);
}

void check_value_string(FuzzedDataProvider& in) {
  const float v = in.ConsumeFloatingPoint<float>();
  const uint16_t type = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 30)
                                         : in.ConsumeIntegral<uint16_t>();
  const unsigned char fahrenheit = in.ConsumeIntegral<unsigned char>();
  const unsigned char with_unit = in.ConsumeIntegral<unsigned char>();
  const std::string s = text_of(
      QUORLAN_VALUE_TEXT_SIZE, [&](char* b) { GetValueString(b, v, type, fahrenheit, with_unit); });
  if (one_of(s, {" ", "Responding", "Not Responding", "Closed", "Open", "Power 1 off",
                 "Power 2 off", "Dual Power on"}))
    return;
  check_number(s, v, with_unit != 0);

  const int cause = in.ConsumeIntegralInRange(-1, 20);
  const std::string logged =
      text_of(QUORLAN_VALUE_TEXT_SIZE, [&](char* b) { GetLogFileValue(b, cause, v); });
  if (cause == QUORLAN_CAUSE_ALARM)
    check_number(logged, v, false);
  else if (!one_of(logged, {"--", "Off", "On", "Rebooted", " ", "Closed", "Open"}))
    fail("log value", logged);
}

void check_snmp(FuzzedDataProvider& in) {
  const float v = in.ConsumeFloatingPoint<float>();
  const uint16_t type = in.ConsumeIntegral<uint16_t>();
  const int index = in.ConsumeIntegralInRange(-1, 8);
  int scaled = 0, low = 0;
  Sensor_GetValuesForSNMP(index, type, v, v, 0.0f, &scaled, nullptr, &low);
  if (low != 0) fail("zero threshold scaled to something else");
  int again = 1;
  Sensor_GetValuesForSNMP(index, type, v, 0.0f, 0.0f, &again, nullptr, nullptr);
  if (again != scaled) fail("same reading scaled differently");
  // Truncated toward zero, saturated at the int range, 0 for NaN: a scale
  // of 1, 10 or 10000 explains the result.
  bool explained = false;
  for (int scale : {1, 10, 10000}) {
    const float p = v * static_cast<float>(scale);
    long long want = std::isnan(p)         ? 0
                     : p >= 2147483648.0f  ? INT32_MAX
                     : p <= -2147483648.0f ? INT32_MIN
                                           : static_cast<long long>(std::trunc(p));
    explained = explained || want == scaled;
  }
  if (!explained) fail("SNMP scaling");
}

void check_status_and_cause(FuzzedDataProvider& in) {
  const unsigned status = in.ConsumeIntegral<unsigned>();
  const std::string plain =
      text_of(QUORLAN_STATUS_TEXT_SIZE, [&](char* b) { DecodeSensorStatus(status, b); });
  if (!one_of(plain,
              {"Normal", "Alarm", "Acknowledged", "Dismissed", "No Answer", "Bad Answer", "Error"}))
    fail("status word", plain);
  const std::string html =
      text_of(QUORLAN_STATUS_HTML_SIZE, [&](char* b) { DecodeSensorStatusHTML(status, b); });
  if (html != plain && html != "<font color=red>" + plain + "</font>")
    fail("HTML status word", html);
  const unsigned cause = in.ConsumeIntegral<unsigned>();
  const std::string c =
      text_of(QUORLAN_CAUSE_TEXT_SIZE, [&](char* b) { GetLogFileCause(b, cause); });
  if (c.empty() || (cause > 18 && c != "Unknown")) fail("cause text", c);
}

void check_time(FuzzedDataProvider& in) {
  const time_t t = in.ConsumeBool() ? in.ConsumeIntegral<time_t>()
                                    : static_cast<time_t>(in.ConsumeIntegral<int32_t>());
  const std::string s =
      text_of(QUORLAN_TIME_TEXT_SIZE, [&](char* b) { format_time_for_display(b, t); });
  if (t == 0) {
    if (s != "Never") fail("time 0", s);
    return;
  }
  if (s.empty()) return;  // a year too wide to show
  int mon, day, hour, min, sec, used = 0;
  long long year;
  char ampm[3] = {};
  if (std::sscanf(s.c_str(), "%2d-%2d-%lld %2d:%2d:%2d %2[AP]M%n", &mon, &day, &year, &hour, &min,
                  &sec, ampm, &used) != 7 ||
      static_cast<size_t>(used) != s.size() || mon < 1 || mon > 12 || day < 1 || day > 31 ||
      hour < 1 || hour > 12 || min > 59 || sec > 60)
    fail("time text", s);
}

// A registered table of up to 9 places, each field filled from the input.
std::unique_ptr<SensorEntry[]> table;
int table_size = 0;

void fill_table(FuzzedDataProvider& in) {
  table_size = in.ConsumeIntegralInRange(0, 9);
  table = std::make_unique<SensorEntry[]>(static_cast<size_t>(table_size));
  for (int i = 0; i < table_size; ++i) {
    SensorEntry& e = table[i];
    std::memset(&e, 0, sizeof e);
    e.type = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 30)
                              : in.ConsumeIntegral<uint16_t>();
    e.fahrenheit = in.ConsumeBool();
    e.custom_label = in.ConsumeIntegral<uint8_t>();
    for (auto [field, size] : {std::pair{e.custom_name, sizeof e.custom_name},
                               std::pair{e.custom_unit, sizeof e.custom_unit}}) {
      if (in.ConsumeBool())
        std::memset(field, in.ConsumeIntegralInRange<char>(1, 127), size);  // no terminator
      else
        std::snprintf(field, size, "%s", in.ConsumeRandomLengthString(size - 1).c_str());
    }
  }
  SetSensorList(table_size, table.get());
}

void check_table_texts(FuzzedDataProvider& in) {
  fill_table(in);
  const int index = in.ConsumeIntegralInRange(-2, 10);
  const unsigned char style = in.ConsumeIntegralInRange<unsigned char>(0, 3);
  const std::string unit =
      text_of(QUORLAN_UNITS_SIZE, [&](char* b) { GetSensorUnits(index, b, style); });
  // A place's own unit is shown as its owner wrote it (any bytes, even
  // none), only styled; every other unit is one of the library's own.
  const bool own_unit = index >= 0 && index < table_size && table[index].custom_label;
  if (unit.empty() && !own_unit) fail("empty unit");
  if ((index < 0 || index > 6 || index >= table_size) && unit != " ")
    fail("unit of no place", unit);
  if ((style == QUORLAN_UNIT_PLAIN || style == QUORLAN_UNIT_HTML) && !own_unit && unit[0] == '\xB0')
    fail("degree byte in a styled unit", unit);

  const uint16_t type = in.ConsumeIntegral<uint16_t>();
  const char* name = GetTypeString(type, in.ConsumeIntegralInRange(-1, 10));
  if (!name) fail("no type name");
  const bool own = (type & 0xC000u) == 0xC000u && (type & 0xFF) < table_size;
  if (own && name != table[type & 0xFF].custom_name)
    fail("user-defined type not named by its place");
  if (!own && (type & 0xC000u) == 0xC000u && std::strcmp(name, "Unknown") != 0)
    fail("type name", name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone given in full: no zone file is read, and every run shows the same.
  setenv("TZ", "UTC0", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  check_value_string(in);
  check_snmp(in);
  check_status_and_cause(in);
  check_time(in);
  check_table_texts(in);
  SetSensorList(0, nullptr);
  return 0;
}
