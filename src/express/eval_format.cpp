// FORMAT(n, f): a number as text, by a symbolic format ([+|-][0][w][.d]
// I, F or E) or a picture of # digits with literal characters.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "express/eval_internal.h"

namespace express {

namespace {

// +: a sign for positive numbers too; -: justified to the left; 0: padded
// with zeros after the sign; w: the width at least; d: the digits after the
// decimal point (F and E, six when not given).
bool Symbolic(const Value& n, const std::string& f, std::string* out) {
  size_t i = 0;
  bool plus = false, left = false, zeros = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) (f[i++] == '+' ? plus : left) = true;
  if (i < f.size() && f[i] == '0') {
    zeros = true;
    ++i;
  }
  int width = 0, decimals = -1;
  // Widths and places are at most 200 and 50: more digits are refused below.
  while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) width = std::min(1000, width * 10 + (f[i++] - '0'));
  if (i < f.size() && f[i] == '.') {
    ++i;
    decimals = 0;
    if (i >= f.size() || !std::isdigit(static_cast<unsigned char>(f[i]))) return false;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) decimals = std::min(1000, decimals * 10 + (f[i++] - '0'));
  }
  if (i + 1 != f.size() || width > 200 || decimals > 50) return false;
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
  const double value = n.AsReal();
  char digits[320];
  bool negative;
  if (kind == 'I') {
    const long long v = n.kind == ValueKind::kInteger ? n.integer : std::llround(value);
    negative = v < 0;
    std::snprintf(digits, sizeof digits, "%llu", negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
  } else if (kind == 'F' || kind == 'E') {
    negative = std::signbit(value) && value != 0;
    std::snprintf(digits, sizeof digits, kind == 'F' ? "%.*f" : "%.*E", decimals < 0 ? 6 : decimals, std::fabs(value));
  } else {
    return false;
  }
  const std::string sign = negative ? "-" : plus ? "+" : "";
  std::string body = digits;
  const int pad = width - static_cast<int>(sign.size() + body.size());
  if (pad <= 0) *out = sign + body;
  else if (left) *out = sign + body + std::string(pad, ' ');
  else if (zeros) *out = sign + std::string(pad, '0') + body;
  else *out = std::string(pad, ' ') + sign + body;
  return true;
}

// #: a digit; the last . the decimal point; other characters stand as they
// are, those among the integer digits only once a digit is to their left.
// Unused leading places are blanks; the minus sign takes the place before
// the first digit.
bool Picture(const Value& n, const std::string& f, std::string* out) {
  const size_t point = f.rfind('.');
  const std::string whole = point == std::string::npos ? f : f.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : f.substr(point + 1);
  int decimals = 0;
  for (char c : fraction) decimals += c == '#';
  const double value = n.AsReal();
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
  const std::string text = buf;
  const size_t dot = text.find('.');
  std::string intDigits = text.substr(0, dot);
  const std::string fracDigits = dot == std::string::npos ? "" : text.substr(dot + 1);
  const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
  if (intDigits == "0" && decimals > 0) intDigits.clear();
  // The integer places, right to left.
  std::string left;
  int next = static_cast<int>(intDigits.size()) - 1;
  for (int k = static_cast<int>(whole.size()) - 1; k >= 0; --k) {
    if (whole[k] == '#') {
      left.insert(left.begin(), next >= 0 ? intDigits[next--] : ' ');
    } else {
      left.insert(left.begin(), next >= 0 ? whole[k] : ' ');
    }
  }
  if (next >= 0) left.insert(0, intDigits.substr(0, static_cast<size_t>(next + 1)));
  if (negative) {
    const size_t first = left.find_first_not_of(' ');
    if (first == std::string::npos) left += '-';
    else if (first > 0) left[first - 1] = '-';
    else left.insert(left.begin(), '-');
  }
  std::string right;
  size_t d = 0;
  for (char c : fraction) right += c == '#' ? (d < fracDigits.size() ? fracDigits[d++] : '0') : c;
  *out = point == std::string::npos ? left : left + "." + right;
  return true;
}

}  // namespace

bool FormatNumber(const Value& n, const std::string& format, std::string* out) {
  if (format.empty()) {
    *out = ValueText(n);
    if (n.kind == ValueKind::kReal && !out->empty() && out->back() == '.') out->pop_back();
    return true;
  }
  if (format.find('#') != std::string::npos) return Picture(n, format, out);
  return Symbolic(n, format, out);
}

}  // namespace express
