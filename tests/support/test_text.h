// Small helpers the tests share: bytes written as numbers, a screen row as
// text, and the drop-file fixtures.
#pragma once
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

// The screen model stays out of the drop-file tests that share this header.
class Screen;

// {0x16, 0x01, 0x1F} as a string of those bytes.
inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

// Row `r` of a screen model as its characters, the blanks at its end dropped.
std::string row_text(const Screen &screen, int r);

// The bytes of tests/fixtures/dropfiles/NAME ("" when there is no such file).
inline std::string fixture(const std::string &name) {
    std::ifstream in(std::string(QUORTELA_FIXTURES) + "/dropfiles/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
