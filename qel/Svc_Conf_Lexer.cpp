#include "qel/Svc_Conf_Lexer.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Log_Macros.h"
#include "qel/Object_Manager.h"
#include "qel/Svc_Conf_Param.h"

namespace {

constexpr int BETWEEN_TOKENS = -1;
constexpr int IN_COMMENT = 0;
constexpr int IN_STRING = STRING;

struct Keyword {
  const char *word;
  int token;
};

// In the order of the token numbers.
constexpr Keyword KEYWORDS[] = {
    {"dynamic", DYNAMIC}, {"static", STATIC},    {"suspend", SUSPEND},
    {"resume", RESUME},   {"remove", REMOVE},    {"stream", STREAM},
    {"Module", MODULE_T}, {"STREAM", STREAM_T},  {"Service_Object", SVC_OBJ_T},
    {"active", ACTIVE},   {"inactive", INACTIVE}};

// Blank, tab, carriage return, line feed and the six one-character tokens
// end a word.
bool is_separator(char c) {
  return c != '\0' && std::strchr(" \t\r\n:*(){}", c) != nullptr;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word that names a file rather than a symbol.
bool is_path(const char *word, size_t length) {
  if (std::isdigit(static_cast<unsigned char>(word[0])))
    return true;
  for (size_t i = 0; i < length; ++i)
    if (word[i] != '\0' && std::strchr("/\\:%.~-", word[i]) != nullptr)
      return true;
  return false;
}

int keyword(const char *word, size_t length) {
  for (const Keyword &k : KEYWORDS)
    if (std::strlen(k.word) == length && std::memcmp(k.word, word, length) == 0)
      return k.token;
  return 0;
}

// Ends the input after an error: counted, reported, and no token follows.
int fail(QEL_Svc_Conf_Param *param, const char *message) {
  ++param->yyerrno;
  qel_yyerror(param->yyerrno, param->line_number, message);
  if (param->scanner != nullptr)
    param->scanner->failed = true;
  return -1;
}

// A line feed at `position` is consumed: it counts, unless it ended the
// last word and was counted then.
void consume_newline(QEL_Svc_Conf_Param *param, size_t position) {
  qel_yy_buffer_state &b = *param->scanner;
  if (b.newline_counted && position == b.token_start)
    b.newline_counted = false;
  else
    ++param->line_number;
}

// Skips white space before a token.
void skip_white_space(QEL_Svc_Conf_Param *param) {
  qel_yy_buffer_state &b = *param->scanner;
  while (b.token_start < b.filled &&
         std::isspace(static_cast<unsigned char>(b.text[b.token_start]))) {
    if (b.text[b.token_start] == '\n')
      consume_newline(param, b.token_start);
    ++b.token_start;
  }
}

// Copies a token's text into the obstack as its value: the token, or -1
// when the text cannot be stored.
int with_text(YYSTYPE *value, QEL_Svc_Conf_Param *param, const char *text,
              size_t length, int token) {
  char *copy = param->obstack.copy(text, length);
  if (copy == nullptr)
    return fail(param, "no memory for a token's text");
  value->ident_ = copy;
  return token;
}

} // namespace

int qel_yylex(YYSTYPE *value, QEL_Svc_Conf_Param *param) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return -1;
  return QEL_Svc_Conf_Lexer::yylex(value, param);
}

void qel_yy_delete_buffer(qel_yy_buffer_state *buffer) {
  delete buffer;
}

const char *QEL_Svc_Conf_Lexer::keyword_text(int token) {
  for (const Keyword &k : KEYWORDS)
    if (k.token == token)
      return k.word;
  return nullptr;
}

void qel_yyerror(int errcount, int lineno, const char *message) {
  QELIB_LOG(LM_ERROR, "QEL (%P|%t) [error %d] on line %d: %C\n", errcount,
            lineno, message);
}

void qel_yyerror(const char *message) {
  qel_yyerror(-1, -1, message);
}

int QEL_Svc_Conf_Lexer::yylex(YYSTYPE *value, QEL_Svc_Conf_Param *param) {
  if (param->scanner == nullptr) {
    param->scanner = new (std::nothrow) qel_yy_buffer_state;
    if (param->scanner == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  qel_yy_buffer_state &b = *param->scanner;
  while (!b.failed) {
    if (b.must_read) {
      b.must_read = false;
      // A token that even one byte more than a full buffer does not end
      // cannot be held: what follows cannot be read, and a token cut short
      // must not be used.
      if (b.filled > MAX_TOKEN_LENGTH)
        return fail(param, "token longer than 4096 bytes");
      size_t room = MAX_TOKEN_LENGTH - b.filled;
      if (room >= 4)
        room &= ~static_cast<size_t>(3);
      const size_t n = input(param, b.text + b.filled, room > 0 ? room : 1);
      if (b.failed)
        break;
      if (n == 0)
        b.at_end = true;
      else
        b.filled += n;
    }
    const int token = scan(value, param);
    if (token != -1 || !b.must_read)
      return token;
  }
  return -1;
}

size_t QEL_Svc_Conf_Lexer::input(QEL_Svc_Conf_Param *param, char *to,
                                 size_t max) {
  switch (param->source_kind) {
  case QEL_Svc_Conf_Param::SVC_CONF_FILE: {
    errno = 0;
    for (;;) {
      const size_t n = std::fread(to, 1, max, param->source.file);
      if (n > 0 || !std::ferror(param->source.file))
        return n;
      if (errno != EINTR) {
        // What follows the failed read is lost: the file is not taken as
        // complete.
        fail(param, "input in scanner failed");
        return 0;
      }
      errno = 0;
      std::clearerr(param->source.file);
    }
  }
  case QEL_Svc_Conf_Param::SVC_CONF_DIRECTIVE: {
    qel_yy_buffer_state &b = *param->scanner;
    const char *rest = param->source.directive + b.source_offset;
    const size_t n = ::strnlen(rest, max);
    std::memcpy(to, rest, n);
    b.source_offset += n;
    return n;
  }
  default:
    ++param->yyerrno;
    qel_yyerror(param->yyerrno, param->line_number,
                "Invalid Service Configurator type in "
                "QEL_Svc_Conf_Lexer::input");
    return 0;
  }
}

int QEL_Svc_Conf_Lexer::scan(YYSTYPE *value, QEL_Svc_Conf_Param *param) {
  qel_yy_buffer_state &b = *param->scanner;

  if (b.scan_state == BETWEEN_TOKENS)
    skip_white_space(param);

  // At the end of the input one more position is examined, as a line
  // feed, so that the last token is always ended.
  const size_t limit = b.filled + (b.at_end ? 1 : 0);
  for (size_t cursor = b.token_start; cursor < limit; ++cursor) {
    const char c = cursor < b.filled ? b.text[cursor] : '\n';
    switch (b.scan_state) {
    case IN_COMMENT:
      if (c == '\n') {
        b.scan_state = BETWEEN_TOKENS;
        consume_newline(param, cursor);
        b.token_start = cursor + 1;
        // As at the start of a scan, so that where the input was cut into
        // pieces makes no difference.
        skip_white_space(param);
        cursor = b.token_start - 1;
      }
      break;

    case IN_STRING: {
      if (c >= 0x20 && c <= 0x7E)
        break;
      // A string runs to the last quote of its kind before whatever ends
      // it; that character is left for the next token.
      size_t close = cursor;
      while (close > b.token_start + 1 && b.text[close - 1] != b.quote)
        --close;
      if (close <= b.token_start + 1)
        return fail(param, "Unable to find the end of the string");
      const size_t quote_at = close - 1;
      b.scan_state = BETWEEN_TOKENS;
      const size_t start = b.token_start + 1;
      b.token_start = quote_at + 1;
      return with_text(value, param, b.text + start, quote_at - start, STRING);
    }

    case BETWEEN_TOKENS: {
      if (c == '\'' || c == '"') {
        b.quote = c;
        b.scan_state = IN_STRING;
        break;
      }
      if (c == '#') {
        b.scan_state = IN_COMMENT;
        break;
      }
      if (!is_separator(c))
        break;
      const size_t length = cursor - b.token_start;
      const char *word = b.text + b.token_start;
      // A drive letter (or "%") and its colon begin one word.
      if (length == 1 && c == ':' &&
          (word[0] == '%' || is_ascii_letter(word[0])))
        break;
      if (c == '\n' && length > 0) {
        // Counted now; the next call skips it without counting again.
        ++param->line_number;
        b.newline_counted = true;
      }
      if (length == 0) {
        if (c == '\n')
          consume_newline(param, cursor);
        b.token_start = cursor + 1;
        if (is_white(c))
          break;
        return c;
      }
      b.token_start = cursor;
      if (const int token = keyword(word, length))
        return token;
      return with_text(value, param, word, length,
                       is_path(word, length) ? PATHNAME : IDENT);
    }

    default:
      return fail(param, "Unexpected state in QEL_Svc_Conf_Lexer::scan");
    }
  }

  if (b.at_end)
    return -1;
  b.must_read = true;
  if (b.scan_state == IN_COMMENT) {
    // A comment is never kept.
    b.token_start = b.filled = 0;
    return -1;
  }
  // The unfinished token moves to the front and is scanned again, from
  // its first character, once more input is in.
  const size_t kept = b.filled - b.token_start;
  std::memmove(b.text, b.text + b.token_start, kept);
  b.filled = kept;
  b.token_start = 0;
  b.scan_state = BETWEEN_TOKENS;
  return -1;
}
