// The control codes the terminal and its machines spell, each named once:
// the C0 set with DEL, and the 8-bit C1 codes a DEC Kanji line carries.
#pragma once

#include <cstdint>

namespace kombu::controls {

// ---- C0 and DEL ----
constexpr uint8_t NUL = 0x00;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t HT = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t VT = 0x0B;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t SO = 0x0E;  // shift out: the special graphics in
constexpr uint8_t SI = 0x0F;  // shift in: the special graphics out
constexpr uint8_t DC1 = 0x11;
constexpr uint8_t DC3 = 0x13;
constexpr uint8_t XON = DC1;  // the flow control's names for DC1 and DC3
constexpr uint8_t XOFF = DC3;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;  // also the DOS end-of-file mark
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t DEL = 0x7F;

// ---- 8-bit C1 ----
constexpr uint8_t IND = 0x84;
constexpr uint8_t NEL = 0x85;
constexpr uint8_t HTS = 0x88;
constexpr uint8_t RI = 0x8D;
constexpr uint8_t SS2 = 0x8E;
constexpr uint8_t SS3 = 0x8F;
constexpr uint8_t DCS = 0x90;
constexpr uint8_t CSI = 0x9B;
constexpr uint8_t ST = 0x9C;

}  // namespace kombu::controls
