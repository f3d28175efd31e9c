// Lexical escape filter between a byte source and a 7-bit lexical analyser.
#include <zrcore/strtrans.h>

namespace {

constexpr int kEscape = STR_LEX_ESCAPE;

struct LexFilter {
  StrLexSourceProc source;
  StrLexPushBackProc pushBack;
  int state;       // 1: between sequences; 2 to 5: the next character of a sequence
  int byteNumber;  // position of the byte within its character, always 1 for single bytes
  int byte;        // the byte being escaped
};

LexFilter lex = {nullptr, nullptr, 1, 1, 0};

// DEL opens sequences, so it is escaped too: otherwise it could not be told from one.
bool PassesThrough(int byte) {
  return byte < 0x80 && byte != kEscape;
}

}  // namespace

void STR_LexInit(StrLexSourceProc source, StrLexPushBackProc pushBack) {
  lex = {source, pushBack, 1, 1, 0};
}

int STR_LexGet(void) {
  switch (lex.state) {
    case 1: {
      int b = lex.source() & 0xFF;
      if (PassesThrough(b) && lex.byteNumber == 1) return b;
      lex.byte = b;
      lex.state = 2;
      return kEscape;
    }
    case 2: {
      int c = 'a' + lex.byteNumber;
      lex.byteNumber = 1;
      lex.state = 3;
      return c;
    }
    case 3:
      lex.state = 4;
      return 'a' + (lex.byte & 0x0F);
    case 4:
      lex.state = 5;
      return 'a' + (lex.byte >> 4);
    case 5:
      lex.state = 1;
      return kEscape;
    default:
      return 0;
  }
}

int STR_LexUnGet(int ch) {
  switch (lex.state) {
    case 1:
      if (ch == kEscape)
        lex.state = 5;  // the closing DEL: the sequence is reopened, nothing goes back
      else
        lex.pushBack(ch);
      break;
    case 2:
      lex.pushBack(lex.byte);
      lex.state = 1;
      break;
    case 3:
      lex.byteNumber = ch - 'a';
      lex.state = 2;
      break;
    case 4:
      lex.byte = (lex.byte & 0xF0) | ((ch - 'a') & 0x0F);
      lex.state = 3;
      break;
    case 5:
      lex.byte = static_cast<int>((static_cast<unsigned>(ch) - 'a') << 4 & 0xF0);
      lex.state = 4;
      break;
    default:
      break;
  }
  return ch;
}

char* STR_LexDecode(char* text) {
  char* out = text;
  const char* in = text;
  while (*in) {
    if (static_cast<unsigned char>(*in) != kEscape) {
      *out++ = *in++;
      continue;
    }
    // DEL, byte number (ignored), low nibble, high nibble, DEL; a cut sequence ends the text.
    if (!in[1] || !in[2] || !in[3] || static_cast<unsigned char>(in[4]) != kEscape) break;
    unsigned low = static_cast<unsigned char>(in[2]) - 'a';
    unsigned high = static_cast<unsigned char>(in[3]) - 'a';
    *out++ = static_cast<char>((low | high << 4) & 0xFF);
    in += 5;
  }
  *out = '\0';
  return text;
}
