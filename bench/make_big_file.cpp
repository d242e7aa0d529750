// Makes a big exchange file from a real one: the header is kept, the DATA
// section is written again and again with its instance numbers shifted per
// copy, so that every reference stays inside its copy. Strings and comments
// are copied untouched.
//
//   make_big_file <source.stp> <output.stp> [megabytes, default 100]
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The DATA section cut into text pieces and instance numbers: piece i is
// followed by number i (the last piece has none).
struct Template {
  std::vector<std::string> pieces;
  std::vector<int64_t> numbers;
  int64_t highest = 0;
};

// Finds the "DATA;" keyword outside strings and comments, from pos.
size_t FindKeyword(const std::string& text, const char* keyword, size_t pos) {
  const size_t n = std::char_traits<char>::length(keyword);
  for (size_t p = pos; p < text.size(); ++p) {
    char c = text[p];
    if (c == '\'') {
      for (++p; p < text.size(); ++p)
        if (text[p] == '\'') {
          if (p + 1 < text.size() && text[p + 1] == '\'') ++p;
          else break;
        }
    } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
      size_t e = text.find("*/", p + 2);
      if (e == std::string::npos) return std::string::npos;
      p = e + 1;
    } else if (text.compare(p, n, keyword) == 0) {
      return p;
    }
  }
  return std::string::npos;
}

Template Cut(const std::string& body) {
  Template t;
  std::string piece;
  for (size_t p = 0; p < body.size(); ++p) {
    char c = body[p];
    if (c == '\'') {
      size_t start = p;
      for (++p; p < body.size(); ++p)
        if (body[p] == '\'') {
          if (p + 1 < body.size() && body[p + 1] == '\'') ++p;
          else break;
        }
      piece.append(body, start, p - start + 1);
    } else if (c == '/' && p + 1 < body.size() && body[p + 1] == '*') {
      size_t e = body.find("*/", p + 2);
      if (e == std::string::npos) e = body.size() - 2;
      piece.append(body, p, e + 2 - p);
      p = e + 1;
    } else if (c == '#' && p + 1 < body.size() && std::isdigit(static_cast<unsigned char>(body[p + 1]))) {
      size_t q = p + 1;
      int64_t v = 0;
      while (q < body.size() && std::isdigit(static_cast<unsigned char>(body[q]))) v = v * 10 + (body[q++] - '0');
      piece.push_back('#');
      t.pieces.push_back(piece);
      piece.clear();
      t.numbers.push_back(v);
      if (v > t.highest) t.highest = v;
      p = q - 1;
    } else {
      piece.push_back(c);
    }
  }
  t.pieces.push_back(piece);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_big_file <source> <output> [megabytes]\n";
    return 2;
  }
  const double megabytes = argc > 3 ? std::atof(argv[3]) : 100.0;
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t data = FindKeyword(text, "DATA;", 0);
  size_t end = data == std::string::npos ? data : FindKeyword(text, "ENDSEC;", data);
  if (data == std::string::npos || end == std::string::npos) {
    std::cerr << "no DATA section in " << argv[1] << "\n";
    return 1;
  }
  const std::string head = text.substr(0, data + 5);
  const std::string tail = text.substr(end);
  Template t = Cut(text.substr(data + 5, end - data - 5));

  std::ofstream out(argv[2], std::ios::binary);
  out << head;
  const uint64_t target = static_cast<uint64_t>(megabytes * 1e6);
  uint64_t written = head.size() + tail.size();
  int64_t copies = 0;
  std::string buffer;
  char digits[24];
  while (written < target) {
    const int64_t offset = copies * t.highest;
    buffer.clear();
    for (size_t i = 0; i < t.numbers.size(); ++i) {
      buffer += t.pieces[i];
      auto r = std::to_chars(digits, digits + sizeof digits, t.numbers[i] + offset);
      buffer.append(digits, static_cast<size_t>(r.ptr - digits));
    }
    buffer += t.pieces.back();
    if (buffer.empty() || buffer.back() != '\n') buffer.push_back('\n');
    out << buffer;
    written += buffer.size();
    ++copies;
    if (t.highest * (copies + 1) > INT32_MAX) break;
  }
  out << tail;
  out.close();
  std::cout << argv[2] << ": " << copies << " copies of " << argv[1] << ", " << written << " bytes, highest number "
            << t.highest * copies << "\n";
  return out ? 0 : 1;
}
